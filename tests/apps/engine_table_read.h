// Reads property table files the way the engine's table reader does: the caller sets the
// counters to 1 and builds the dictionary once, then reads the gas/oil file and after it
// the water file into the same stores. In each file only the first PROPERTY_ENTRY block
// counts: with e the number of blocks recorded before the file was read, its attribute
// with first slot s has its slot pair at s + 2e. Every column holds NP x NT values,
// pressures outer and temperatures inner, with the gas/oil file's NP and NT also for the
// water file.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "base/utilities.h"
#include "keyword/dictionary.h"
#include "keyword/reader.h"
#include "keyword/slots.h"
#include "keyword/store.h"
#include "platform/units.h"

namespace vtd::apps::test {

namespace kw = vtd::keyword;

/// An attribute the table reader fetches: its first slot, the label of its fetches and the
/// keyword it is written under.
struct Fetch {
  int32_t slot;
  const char* label;
  const char* keyword;
};

/// Gas/oil file, in the order the table reader fetches them at each point.
inline constexpr Fetch GAS_OIL_COLUMNS[] = {
    {kw::slot::PROPERTY_ENTRY_GAS_MOLE_FRACTION, "GAS MOLE FRAC.", "GAS_MOLE_FRACTION"},
    {kw::slot::PROPERTY_ENTRY_GAS_DENSITY, "GAS_DENSITY", "GAS_DENSITY"},
    {kw::slot::PROPERTY_ENTRY_OIL_DENSITY, "OIL_DENSITY", "OIL_DENSITY"},
    {kw::slot::PROPERTY_ENTRY_GAS_VISCOSITY, "GAS_VISCOSITY", "GAS_VISCOSITY"},
    {kw::slot::PROPERTY_ENTRY_OIL_VISCOSITY, "OIL_VISCOSITY", "OIL_VISCOSITY"},
    {kw::slot::PROPERTY_ENTRY_GAS_INT_ENERGY, "GAS INT. ENERGY", "GAS_INT_ENERGY"},
    {kw::slot::PROPERTY_ENTRY_OIL_INT_ENERGY, "OIL INT. ENERGY", "OIL_INT_ENERGY"},
    {kw::slot::PROPERTY_ENTRY_GAS_DR_DP, "GAS DRHO/DP", "GAS_DR_DP"},
    {kw::slot::PROPERTY_ENTRY_OIL_DR_DP, "OIL DRHO/DP", "OIL_DR_DP"},
    {kw::slot::PROPERTY_ENTRY_GAS_DR_DT, "GAS DRHO/DT", "GAS_DR_DT"},
    {kw::slot::PROPERTY_ENTRY_OIL_DR_DT, "OIL DRHO/DT", "OIL_DR_DT"},
    {kw::slot::PROPERTY_ENTRY_GAS_DU_DP, "GAS DINT/DP", "GAS_DU_DP"},
    {kw::slot::PROPERTY_ENTRY_OIL_DU_DP, "OIL DINT/DP", "OIL_DU_DP"},
    {kw::slot::PROPERTY_ENTRY_GAS_DU_DT, "GAS DINT/DT", "GAS_DU_DT"},
    {kw::slot::PROPERTY_ENTRY_OIL_DU_DT, "OIL DINT/DT", "OIL_DU_DT"},
    {kw::slot::PROPERTY_ENTRY_GAS_OIL_IF_TENSION, "SURF. TENS.", "GAS_OIL_IF_TENSION"},
    {kw::slot::PROPERTY_ENTRY_GAS_DH_DT, "GAS CP", "GAS_DH_DT"},
    {kw::slot::PROPERTY_ENTRY_OIL_DH_DT, "OIL CP", "OIL_DH_DT"},
    {kw::slot::PROPERTY_ENTRY_GAS_MW, "GAS MW", "GAS_MW"},
    {kw::slot::PROPERTY_ENTRY_OIL_MW, "OIL MW", "OIL_MW"},
    {kw::slot::PROPERTY_ENTRY_GAS_THCOND, "GAS TH. COND.", "GAS_THCOND"},
    {kw::slot::PROPERTY_ENTRY_OIL_THCOND, "OIL TH. COND.", "OIL_THCOND"},
};

/// Water file: the oil columns carry the water; each column is read in a full pass.
inline constexpr Fetch WATER_COLUMNS[] = {
    {kw::slot::PROPERTY_ENTRY_OIL_DENSITY, "WATER DENSITY", "OIL_DENSITY"},
    {kw::slot::PROPERTY_ENTRY_OIL_VISCOSITY, "WATER VISCOSITY", "OIL_VISCOSITY"},
    {kw::slot::PROPERTY_ENTRY_OIL_INT_ENERGY, "WATER INT. ENERGY", "OIL_INT_ENERGY"},
    {kw::slot::PROPERTY_ENTRY_OIL_DR_DP, "WATER DRHO/DP", "OIL_DR_DP"},
    {kw::slot::PROPERTY_ENTRY_OIL_DR_DT, "WATER DRHO/DT", "OIL_DR_DT"},
    {kw::slot::PROPERTY_ENTRY_OIL_DU_DP, "WATER DINT/DP", "OIL_DU_DP"},
    {kw::slot::PROPERTY_ENTRY_OIL_DU_DT, "WATER DINT/DT", "OIL_DU_DT"},
    {kw::slot::PROPERTY_ENTRY_GAS_OIL_IF_TENSION, "SURF. TENS.", "GAS_OIL_IF_TENSION"},
    {kw::slot::PROPERTY_ENTRY_OIL_DH_DT, "WATER CP", "OIL_DH_DT"},
    {kw::slot::PROPERTY_ENTRY_OIL_MW, "WATER MW", "OIL_MW"},
    {kw::slot::PROPERTY_ENTRY_OIL_THCOND, "WATER TH. COND.", "OIL_THCOND"},
};

/// Counters to 1 and a fresh dictionary, as the network builder does once before the
/// gas/oil file.
inline void start_table_read() {
  kw::reset_next_free();
  kw::EKM_DICTIONARY();
}

/// Reads one table file into the shared stores from a free unit at or above first_unit
/// (29 for the gas/oil file, 30 for the water file); returns e, the number of
/// PROPERTY_ENTRY blocks recorded before it.
inline int32_t read_table_file(const std::string& path, int32_t first_unit, intptr_t host_log) {
  const int32_t e = kw::slot_word(kw::slot::PROPERTY_ENTRY);
  const int32_t unit = interface::FREE_UNIT(first_unit);
  EXPECT_EQ(platform::units().open(unit, path, platform::Form::FORMATTED, platform::OpenStatus::OLD), 0) << path;
  std::string line(80, ' ');
  int32_t position = kw::pos::PIPELINE, status = kw::read_mode::REPORT;
  kw::EKM_READ(unit, std::string(80, ' '), line, position, status, host_log);
  platform::units().close(unit);
  EXPECT_EQ(status, kw::read_status::OK) << path;
  return e;
}

/// Value (ip, it), both from 1, of the first block (e blocks in) of a column.
inline double table_value(const Fetch& f, int32_t e, int32_t ip, int32_t it, int32_t nt, intptr_t host_log) {
  return kw::EKM_GET_REAL(f.slot + 2 * e, f.label, (ip - 1) * nt + (it - 1), host_log);
}

/// Number of pressures and of temperatures of the first block, e blocks in.
inline int32_t table_np(int32_t e) { return kw::slot_word(kw::slot::PROPERTY_ENTRY_PRESSURE + 2 * e + 1); }
inline int32_t table_nt(int32_t e) { return kw::slot_word(kw::slot::PROPERTY_ENTRY_TEMPERATURE + 2 * e + 1); }

}  // namespace vtd::apps::test
