// Exported procedures of the pig table: the host defines, launches, removes and reads
// the pigs of an instance. They only copy records in and out of the table; the pig model
// of the post-solution update moves the pigs.
#include <cstddef>
#include <cstring>

#include "interface/boundary.h"
#include "interface/instance_store.h"
#include "pig.h"
#include "vtd.h"

namespace vtd::interface {

namespace {

// The C record and the engine's record are the same bytes.
#define VTD_SAME_OFFSET(field) \
  static_assert(offsetof(VTD_PIG_RECORD, field) == offsetof(PIG_RECORD_T, field), #field)
VTD_SAME_OFFSET(CURRENT_PIG_CELL);
VTD_SAME_OFFSET(ENTRY_PIG_CELL);
VTD_SAME_OFFSET(OLD_PIG_CELL);
VTD_SAME_OFFSET(PIG_COMPONENT);
VTD_SAME_OFFSET(SLUG_FRONT_CELL);
VTD_SAME_OFFSET(PIG_DOMAIN);
VTD_SAME_OFFSET(VEL_MODEL);
VTD_SAME_OFFSET(LAUNCH_COMPONENT);
VTD_SAME_OFFSET(START_CELL);
VTD_SAME_OFFSET(SLUG_COMP);
VTD_SAME_OFFSET(PIG_POSITION);
VTD_SAME_OFFSET(LAST_CELL_HDP);
VTD_SAME_OFFSET(CURRENT_PIG_VEL);
VTD_SAME_OFFSET(OLD_PIG_VEL);
VTD_SAME_OFFSET(SLUG_TRANSFER_VOL);
VTD_SAME_OFFSET(POSN_SLUG_FRONT);
VTD_SAME_OFFSET(CELL_1_DOWN_HDP);
VTD_SAME_OFFSET(CELL_1_DOWN_LVEL);
VTD_SAME_OFFSET(CELL_2_DOWN_HDP);
VTD_SAME_OFFSET(CELL_2_DOWN_LVEL);
VTD_SAME_OFFSET(LEAK_HOLDUP);
VTD_SAME_OFFSET(FIXED_VEL);
VTD_SAME_OFFSET(PIG_LAUNCH_TIME);
VTD_SAME_OFFSET(FWD_FLAG);
VTD_SAME_OFFSET(RECEIVE_COMPONENT);
VTD_SAME_OFFSET(RECEIVE_POSITION);
VTD_SAME_OFFSET(SLUG_OFFSET);
VTD_SAME_OFFSET(EXIT_LENGTH);
#undef VTD_SAME_OFFSET
static_assert(sizeof(VTD_PIG_RECORD) == sizeof(PIG_RECORD_T));

constexpr int32_t REFUSED = 1;  // the exports have no status: a refused call changes nothing

/// The pig table of an instance that exists, or null.
PIG_TABLE_T* pig_table(const int32_t* instance) noexcept {
  INSTANCE_RECORD* rec = nullptr;
  if (instance == nullptr || store().get(*instance, rec) != lifecycle::OK) return nullptr;
  return &rec->PIG_TABLE;
}

bool valid_pig(const int32_t* pig) noexcept { return pig != nullptr && *pig >= 1 && *pig <= PIG_SLOTS; }

/// Defines a pig in slot n, or in the first free slot when n is 0; returns the slot, 0
/// when the table is full.
int32_t PIGSET(PIG_TABLE_T& table, int32_t n, const PIG_RECORD_T& record) noexcept {
  if (n == 0) {
    for (int32_t k = 1; k <= PIG_SLOTS && n == 0; ++k)
      if (table.PIG(k).CURRENT_PIG_CELL == 0) n = k;
    if (n == 0) return 0;
    table.NPIGS += 1;
  }
  PIG_RECORD_T& slot = table.PIG(n);
  slot = record;
  slot.ENTRY_PIG_CELL = record.START_CELL;
  slot.PIG_COMPONENT = record.LAUNCH_COMPONENT;
  slot.FIXED_VEL = record.CURRENT_PIG_VEL;
  return n;
}

}  // namespace
}  // namespace vtd::interface

using vtd::interface::guarded;
namespace vi = vtd::interface;

extern "C" VTD_API void VTD_PIGSET(const int32_t* instance, int32_t* pig, const VTD_PIG_RECORD* record) {
  if (pig == nullptr) return;
  int32_t n = 0;
  guarded(vi::REFUSED, vi::REFUSED, [&]() -> int32_t {
    vtd::PIG_TABLE_T* table = vi::pig_table(instance);
    if (table == nullptr || record == nullptr || *pig < 0 || *pig > vtd::PIG_SLOTS) return vi::REFUSED;
    vtd::PIG_RECORD_T r;
    std::memcpy(&r, record, sizeof r);
    n = vi::PIGSET(*table, *pig, r);
    return 0;
  });
  *pig = n;
}

extern "C" VTD_API void VTD_PIGLAUNCH(const int32_t* instance, const int32_t* pig) {
  guarded(vi::REFUSED, vi::REFUSED, [&]() -> int32_t {
    vtd::PIG_TABLE_T* table = vi::pig_table(instance);
    if (table == nullptr || !vi::valid_pig(pig)) return vi::REFUSED;
    table->PIG(*pig).PIG_LAUNCH_TIME = 1.0;
    return 0;
  });
}

extern "C" VTD_API void VTD_PIGREMOVE(const int32_t* instance, const int32_t* pig) {
  guarded(vi::REFUSED, vi::REFUSED, [&]() -> int32_t {
    vtd::PIG_TABLE_T* table = vi::pig_table(instance);
    if (table == nullptr || !vi::valid_pig(pig)) return vi::REFUSED;
    table->NPIGS -= 1;  // also for a free slot: the count is the host's bookkeeping
    table->PIG(*pig) = vtd::PIG_RECORD_T{};
    return 0;
  });
}

extern "C" VTD_API void VTD_PIGREPORT(const int32_t* instance, const int32_t* pig, VTD_PIG_RECORD* record) {
  guarded(vi::REFUSED, vi::REFUSED, [&]() -> int32_t {
    const vtd::PIG_TABLE_T* table = vi::pig_table(instance);
    if (table == nullptr || record == nullptr || !vi::valid_pig(pig)) return vi::REFUSED;
    std::memcpy(record, &table->PIG(*pig), sizeof *record);
    return 0;
  });
}
