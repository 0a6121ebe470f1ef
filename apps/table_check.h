// Whether files read as the engine's property tables: read by the keyword reader the way
// the engine's table reader reads them, before any engine is called.
//
// The reader reads the gas/oil file and after it the water file into the same stores; in
// each file only the first PROPERTY_ENTRY block counts: with e the number of blocks
// recorded before the file was read, its attribute with first slot s has its slot pair at
// s + 2e. Every column holds NP x NT values, pressures outer and temperatures inner, with
// the gas/oil file's NP and NT also for the water file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "keyword/slots.h"

namespace vtd::apps {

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

/// What keeps one of the files from being a property table.
struct TableFault {
  std::size_t file = 0;  ///< 0 the gas/oil file, 1 the water file
  std::string reason;
};

/// Reads the gas/oil file and, when given, the water file as the engine's table reader
/// does (it uses the keyword reader's process-wide stores, so no engine call may run at
/// the same time), and checks what the engine then takes from them: a PROPERTY_ENTRY
/// block with 2 to 40 increasing, finite pressures and temperatures, and every column the
/// engine fetches with NP x NT finite values. Returns the first fault, or nothing.
[[nodiscard]] std::optional<TableFault> check_property_tables(const std::vector<std::filesystem::path>& files);

}  // namespace vtd::apps
