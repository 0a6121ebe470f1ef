// The keyword subsystem's part of the engine state: the dictionary with its slot table,
// and the value stores with their counters. Shared by all engine instances; only one host
// call runs at a time, so reads and fetches never interleave.
#include "engine.h"
#include "keyword/dictionary.h"
#include "keyword/store.h"

namespace vtd::keyword {

struct KeywordState {
  Dictionary dictionary;
  ValueStores stores;
};

namespace {
KeywordState& state() noexcept { return engine().keyword.get(); }
}  // namespace

Dictionary& dictionary() noexcept { return state().dictionary; }
ValueStores& stores() noexcept { return state().stores; }

}  // namespace vtd::keyword
