/*
 * Implements the process-wide instance store, reached through the engine's interface state,
 * together with the release of an instance's network storage. The store makes one large allocation
 * for MAX_INSTANCES records but builds each record only when new_instance hands out its number,
 * and release destroys only records 1 through last_. refcount_ reads -1 after construct, counts
 * one per number handed out, and returns to 0 once the store is released. construct must come
 * before new_instance or get does anything. The release routines visit every allocatable part, log
 * each failure and carry on, so storage left by a network allocation that stopped part way can
 * still be freed.
 */
#include "interface/instance_store.h"

#include <memory>
#include <new>
#include <string>

#include "base/messages.h"
#include "engine.h"
#include "interface/state.h"
#include "platform/system.h"

namespace vtd::interface {

namespace {
/// The store's one allocation: page-aligned, which is more than a record needs.
constexpr std::size_t STORE_BYTES = sizeof(INSTANCE_RECORD) * MAX_INSTANCES;
// Records are placed by index from the start of the page-aligned block, so every record is aligned
// as long as its alignment does not exceed a page.
static_assert(alignof(INSTANCE_RECORD) <= 4096);
}  // namespace

InterfaceState& state() noexcept { return engine().interface.get(); }

InstanceStore& store() noexcept { return state().store; }

// Destroying and rebuilding at the same address keeps existing references and pointers to the
// record valid.
void reset_to_default(INSTANCE_RECORD& rec) noexcept {
  // In place: a record is far too large for a temporary on the stack.
  std::destroy_at(&rec);
  std::construct_at(&rec);
}

int32_t InstanceStore::construct() noexcept {
  // A second construct leaves the existing store and its records untouched.
  if (allocated()) return lifecycle::INVALID;
  records_ = static_cast<INSTANCE_RECORD*>(platform::allocate_large(STORE_BYTES));
  if (!allocated()) return lifecycle::STORE_FAILURE;
  // -1 marks a built store from which no number has been handed out yet.
  refcount_ = -1;
  last_ = -1;
  return lifecycle::OK;
}

int32_t InstanceStore::destruct() noexcept {
  if (!allocated()) return lifecycle::OK;  // no store, no use to drop
  // Example: construct gives -1, two new_instance calls give 1 and then 2. The first destruct
  // lowers it to 1, and the second releases the store and sets 0.
  if (refcount_ > 1) {
    refcount_ -= 1;
    return lifecycle::OK;
  }
  // The last use: -1 (built, no number handed out yet) or 1. The store is released once,
  // and a later destructor finds nothing to drop.
  release();
  refcount_ = 0;
  return lifecycle::OK;
}

void InstanceStore::release() noexcept {
  if (!allocated()) return;
  // Only records 1 through last_ were ever built. last_ is -1 before any handout, so the loop then
  // destroys nothing.
  for (int32_t k = 1; k <= last_; ++k) std::destroy_at(&records_[k - 1]);
  platform::release_large(records_, STORE_BYTES);
  records_ = nullptr;
  // Resetting last_ lets a later construct start numbering again from 1.
  last_ = -1;
}

int32_t InstanceStore::new_instance(int32_t& number) noexcept {
  // The store is full once last_ reaches MAX_INSTANCES, that is 250.
  if (!allocated() || last_ >= MAX_INSTANCES) {
    number = -1;
    return lifecycle::STORE_FAILURE;
  }
  // From -1 the first number is 1. After three handouts last_ is 3, so record 4 is built at index
  // 3.
  const int32_t next = last_ < 1 ? 1 : last_ + 1;
  std::construct_at(&records_[next - 1]);  // a fresh record at its default
  last_ = next;
  // The first handout turns construct's -1 into 1, absorbing construct's own use, and each later
  // handout adds 1.
  refcount_ = refcount_ == -1 ? 1 : refcount_ + 1;
  number = last_;
  return lifecycle::OK;
}

int32_t InstanceStore::get(int32_t number, INSTANCE_RECORD*& rec) const noexcept {
  // This check comes first, so a number with no store gives -1, never 1.
  if (number <= 0 || !allocated()) return lifecycle::INVALID;
  if (number > last_) return lifecycle::NOT_HANDED_OUT;
  rec = &records_[number - 1];
  return lifecycle::OK;
}

namespace {

/// Releases one array or record and reports a failure; returns the release status.
template <class A>
int32_t release(A& array, const GLB_T& glb, std::string_view text, std::string_view name, int32_t severity) {
  // deallocate is called only on storage that is allocated. Its status is returned whether or not
  // the message was written.
  if (!array.allocated()) return 0;
  const int32_t s = array.deallocate();
  if (s != 0) WRITE_MESSAGE(severity, text, 3, glb, name, 0);
  return s;
}

}  // namespace

int32_t DEALLOCATE_CPTEL(CPTEL_T& cptel) noexcept {
  int32_t result = 0;
  // keep holds the latest nonzero status, and a later success does not clear it.
  auto keep = [&result](int32_t s) {
    if (s != 0) result = s;
  };
  // Each cell's arrays are freed before the CELLS array that holds the cells.
  if (cptel.CELLS.allocated()) {
    for (CPTCELL_T& cell : cptel.CELLS) {
      keep(cell.PROP.deallocate());
      keep(cell.STRCONC.deallocate());
      keep(cell.GASCONC.deallocate());
      keep(cell.OILCONC.deallocate());
      keep(cell.STRMCONC.deallocate());
      keep(cell.GASMCONC.deallocate());
      keep(cell.OILMCONC.deallocate());
      keep(cell.CONCWORK.deallocate());
      // The water arrays sit inside PHASE3, so they are freed before PHASE3 itself.
      if (cell.PHASE3.allocated()) {
        keep(cell.PHASE3->WATCONC.deallocate());
        keep(cell.PHASE3->WATMCONC.deallocate());
        keep(cell.PHASE3.deallocate());
      }
    }
    keep(cptel.CELLS.deallocate());
  }
  if (cptel.FACES.allocated()) {
    // Each face's PHASE3 is freed before the FACES array that holds the faces.
    for (CPTFACE_T& face : cptel.FACES) keep(face.PHASE3.deallocate());
    keep(cptel.FACES.deallocate());
  }
  keep(cptel.NFF.deallocate());
  return result;
}

int32_t release_network_storage(INSTANCE_RECORD& rec, ReleaseBy by) noexcept {
  GLB_T& glb = rec.GLB;
  GEN_T& gen = rec.GEN;
  Fvec<CPTEL_T>& cptel = rec.CPT.CPTEL;
  constexpr std::string_view DEALLOC = "deallocation error";
  int32_t last = 0;
  // Unlike keep in DEALLOCATE_CPTEL, note records every status, zero included, so the result is
  // the status of the final release.
  auto note = [&last](int32_t s) { last = s; };

  // Water records first: they hang off the records released after them. Every record the
  // store holds is visited, whatever NCOMP says now.
  if (glb.THREE_PHASE != 0) {
    // Freed here with fatal severity. The later release of glb.PHASE3 then finds nothing allocated
    // and returns 0.
    note(release(glb.PHASE3, glb, DEALLOC, "glb%PHASE3", SEVERITY_FATAL));
    for (int32_t ip = 1; ip <= TAB_MAX_POINTS; ++ip)
      for (int32_t it = 1; it <= TAB_MAX_POINTS; ++it)
        note(release(rec.TAB.ELEMENT(it, ip).PHASE3, glb, DEALLOC, "TAB%ELEMENT%PHASE3", SEVERITY_FATAL));
    if (cptel.allocated())
      for (CPTEL_T& c : cptel) note(release(c.PHASE3, glb, DEALLOC, "CPTEL%PHASE3", SEVERITY_WARNING));
  }
  if (cptel.allocated()) {
    // Every component record's contents are freed before the component array itself.
    for (CPTEL_T& c : cptel) note(DEALLOCATE_CPTEL(c));
    const int32_t s = cptel.deallocate();
    // The array's failure is reported only when called by DEALLOCATE, but its status is noted
    // either way.
    if (s != 0 && by == ReleaseBy::DEALLOCATE)
      WRITE_MESSAGE(SEVERITY_WARNING, "network deallocation error", 3, glb, "CPT%CPTEL", 0);
    note(s);
  }
  note(release(gen.JSEQ, glb, DEALLOC, "GEN%JSEQ", SEVERITY_WARNING));
  note(release(gen.IJVS, glb, DEALLOC, "GEN%IJVS", SEVERITY_WARNING));
  note(release(gen.IDPCV, glb, DEALLOC, "GEN%IDPCV", SEVERITY_WARNING));
  note(release(gen.VSI, glb, DEALLOC, "GEN%VSI", SEVERITY_WARNING));
  note(release(gen.DRL, glb, DEALLOC, "GEN%DRL", SEVERITY_WARNING));
  note(release(gen.DRV, glb, DEALLOC, "GEN%DRV", SEVERITY_WARNING));
  note(release(gen.DVB, glb, DEALLOC, "GEN%DVB", SEVERITY_WARNING));
  note(release(gen.DREV, glb, DEALLOC, "GEN%DREV", SEVERITY_WARNING));
  note(release(gen.DREL, glb, DEALLOC, "GEN%DREL", SEVERITY_WARNING));
  // The water arrays exist only in three-phase networks; release skips them quietly in two-phase
  // ones.
  note(release(gen.LWW, glb, DEALLOC, "GEN%LWW", SEVERITY_WARNING));
  note(release(gen.DREW, glb, DEALLOC, "GEN%DREW", SEVERITY_WARNING));
  note(release(gen.DRW, glb, DEALLOC, "GEN%DRW", SEVERITY_WARNING));
  note(release(gen.BD, glb, DEALLOC, "GEN%BD", SEVERITY_WARNING));
  note(release(gen.ORDER, glb, DEALLOC, "GEN%ORDER", SEVERITY_WARNING));
  note(release(gen.NBR, glb, DEALLOC, "GEN%NBR", SEVERITY_WARNING));
  note(release(gen.IJN, glb, DEALLOC, "GEN%IJN", SEVERITY_WARNING));
  note(release(gen.IVCON, glb, DEALLOC, "GEN%IVCON", SEVERITY_WARNING));
  note(release(gen.JUN, glb, DEALLOC, "GEN%JUN", SEVERITY_WARNING));
  note(release(gen.IOU, glb, DEALLOC, "GEN%IOU", SEVERITY_WARNING));
  note(release(gen.OD, glb, DEALLOC, "GEN%OD", SEVERITY_WARNING));
  note(release(gen.AOL, glb, DEALLOC, "GEN%AOL", SEVERITY_WARNING));
  note(release(gen.AOV, glb, DEALLOC, "GEN%AOV", SEVERITY_WARNING));
  note(release(gen.AOW, glb, DEALLOC, "GEN%AOW", SEVERITY_WARNING));
  note(release(gen.AOU, glb, DEALLOC, "GEN%AOU", SEVERITY_WARNING));
  note(release(glb.PHASE3, glb, DEALLOC, "glb%PHASE3", SEVERITY_WARNING));
  // The caller selects the message text and the case of the array names for the last two releases.
  const bool dealloc = by == ReleaseBy::DEALLOCATE;
  const std::string_view text = dealloc ? DEALLOC : "deallcation error";
  note(release(glb.IDARRAY, glb, text, dealloc ? "glb%idarray" : "glb%IDARRAY", SEVERITY_WARNING));
  note(release(glb.MWARRAY, glb, text, dealloc ? "glb%mwarray" : "glb%MWARRAY", SEVERITY_WARNING));
  return last;
}

}  // namespace vtd::interface
