// Exported life-cycle procedures of the instance store, and the error texts.
#include <algorithm>

#include "base/error_texts.h"
#include "fstring.h"
#include "interface/boundary.h"
#include "interface/instance_store.h"
#include "base/messages.h"
#include "properties/gxr.h"
#include "vtd.h"

namespace vtd::interface {

namespace {

/// True when another instance still holds a network built on the handler library.
bool handler_used_by_another(const INSTANCE_RECORD& self) {
  for (int32_t n = 1; n <= store().last_number(); ++n) {
    INSTANCE_RECORD* other = nullptr;
    if (store().get(n, other) != lifecycle::OK || other == &self) continue;
    if (other->GLB.NSTREAM >= 1 && other->CPT.CPTEL.allocated()) return true;
  }
  return false;
}

/// The handler library's streams and the libraries themselves are shared by the whole
/// process: the last instance that used them releases them. Nothing is called through a
/// slot that LOADGXR did not resolve.
void release_handler(INSTANCE_RECORD& rec) {
  if (rec.GLB.NSTREAM < 1 || handler_used_by_another(rec)) return;
  if (properties::LOADGXR() != 0) return;
  properties::GXR_LIBRARIES().slots.GATRIX_mp_GXR_DESTRUCTOR();
  if (properties::FREEGXR() > properties::GXR_RELEASE_OK_LIMIT)
    WRITE_MESSAGE(SEVERITY_FATAL, "deallocation error", 3, rec.GLB, "GXR", 0);
}

/// Releases an instance's storage for VTD_DEALLOCATE.
void deallocate_instance(INSTANCE_RECORD& rec) {
  rec.GLB.INPUT_DONE = 0;
  release_handler(rec);
  release_network_storage(rec, ReleaseBy::DEALLOCATE);
}

}  // namespace
}  // namespace vtd::interface

using vtd::interface::guarded;
using vtd::interface::store;
namespace lifecycle = vtd::interface::lifecycle;

extern "C" VTD_API void VTD_CONSTRUCTOR(int32_t* status) {
  const int32_t s = guarded(lifecycle::INVALID, lifecycle::STORE_FAILURE, [] { return store().construct(); });
  if (status != nullptr) *status = s;
}

extern "C" VTD_API void VTD_DESTRUCTOR(int32_t* status) {
  const int32_t s = guarded(lifecycle::INVALID, lifecycle::STORE_FAILURE, [] { return store().destruct(); });
  if (status != nullptr) *status = s;
}

extern "C" VTD_API void VTD_NEW(int32_t* instance, int32_t* status) {
  if (instance == nullptr) {  // nowhere to write the number: none is handed out
    if (status != nullptr) *status = lifecycle::INVALID;
    return;
  }
  int32_t number = -1;
  const int32_t s = guarded(lifecycle::INVALID, lifecycle::STORE_FAILURE, [&] { return store().new_instance(number); });
  *instance = number;
  if (status != nullptr) *status = s;
}

extern "C" VTD_API void VTD_RESET(const int32_t* instance, int32_t* status) {
  const int32_t s = guarded(lifecycle::INVALID, lifecycle::INVALID, [&] {
    vtd::INSTANCE_RECORD* rec = nullptr;
    const int32_t g = instance == nullptr ? lifecycle::INVALID : store().get(*instance, rec);
    if (g == lifecycle::OK) rec->GLB.INPUT_DONE = 0;
    return g;
  });
  if (status != nullptr) *status = s;
}

extern "C" VTD_API void VTD_DEALLOCATE(int32_t* instance, int32_t* status) {
  const int32_t s = guarded(lifecycle::INVALID, lifecycle::INVALID, [&] {
    vtd::INSTANCE_RECORD* rec = nullptr;
    const int32_t g = instance == nullptr ? lifecycle::INVALID : store().get(*instance, rec);
    if (g != lifecycle::OK) return g;
    vtd::interface::deallocate_instance(*rec);
    *instance = -1;
    return lifecycle::OK;
  });
  if (status != nullptr) *status = s;
}

extern "C" VTD_API void VTD_GETERRORMSG(const int32_t* code, char* text, size_t text_len) {
  if (code == nullptr || text == nullptr) return;
  // Through the gate as well: the text of code 104 is part of the engine state. A refused
  // or failed fetch leaves the caller's buffer as it was.
  vtd::interface::guarded(0, 0, [&] {
    vtd::copy_blank_padded(vtd::interface::error_text(*code), text,
                           std::min(text_len, vtd::interface::ERROR_TEXT_LENGTH));
    return 0;
  });
}
