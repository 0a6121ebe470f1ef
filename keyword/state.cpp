// The keyword subsystem's process-wide state: the dictionary with its slot table, and the
// value stores with their counters. Shared by all engine instances; only one host call
// runs at a time, so reads and fetches never interleave.
#include "keyword/dictionary.h"
#include "keyword/store.h"

namespace vtd::keyword {

namespace {
struct KeywordState {
  Dictionary dictionary;
  ValueStores stores;
};

KeywordState& state() noexcept {
  static KeywordState s;
  return s;
}
}  // namespace

Dictionary& dictionary() noexcept { return state().dictionary; }
ValueStores& stores() noexcept { return state().stores; }

}  // namespace vtd::keyword
