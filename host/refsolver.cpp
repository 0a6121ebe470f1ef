// The host's reference resolver (libStovik.so): turns the reference of a settings object,
// as a chain element or boundary record of the host description holds it, into the
// object's address, handed to the caller's callback.
#include "host/network.h"
#include "host/test_hooks.h"
#include "ppl.h"

extern "C" {

int32_t refsolver(intptr_t* reference, intptr_t* object, REF_CALLBACK_T* callback) {
  if (int32_t s = host::testing::on_call("refsolver")) return s;
  if (reference == nullptr || object == nullptr || callback == nullptr || *callback == nullptr) return 1;
  auto* ref = *reference != 0 ? reinterpret_cast<host::SettingsRef*>(*reference) : nullptr;
  if (ref == nullptr || ref->tag != host::SettingsRef::TAG || ref->object == nullptr) return 2;
  intptr_t address = reinterpret_cast<intptr_t>(ref->object);
  return (*callback)(&address, object);
}

}  // extern "C"
