/*
 * Reads a network's gas/oil property table, and in three-phase runs its water table, from keyword
 * files into TAB, and fills the zero holes of its property fields. Reader::run parses the
 * blank-padded name list, then for each file opens it, reads it through the keyword reader, checks
 * axes and column counts, and copies values point by point; each refusal empties TAB and returns
 * TABLE_REFUSED. The water file's axes are never read: its counts are checked against the NP x NT
 * the gas/oil file set, so that file goes first. TABLE_HOLES_ALL copies each filled field into a
 * plane, runs TABLE_HOLE_FILL on it and copies it back.
 */
#include "properties/pvt_tables.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/messages.h"
#include "base/utilities.h"
#include "keyword/reader.h"
#include "keyword/slots.h"
#include "keyword/store.h"
#include "platform/units.h"

namespace vtd::properties {

namespace kw = vtd::keyword;
namespace ifc = vtd::interface;

// fetch_gas_oil writes every field at each point in this order; XGM is derived afterwards from
// XGMOL, MWV and MWL, so the order does not affect it.
const TableColumn GAS_OIL_COLUMNS[22] = {
    {kw::slot::PROPERTY_ENTRY_GAS_MOLE_FRACTION, "GAS MOLE FRAC.", "GAS_MOLE_FRACTION", &ELEMENT_T::XGMOL},
    {kw::slot::PROPERTY_ENTRY_GAS_DENSITY, "GAS_DENSITY", "GAS_DENSITY", &ELEMENT_T::ROV},
    {kw::slot::PROPERTY_ENTRY_OIL_DENSITY, "OIL_DENSITY", "OIL_DENSITY", &ELEMENT_T::ROL},
    {kw::slot::PROPERTY_ENTRY_GAS_VISCOSITY, "GAS_VISCOSITY", "GAS_VISCOSITY", &ELEMENT_T::VISV},
    {kw::slot::PROPERTY_ENTRY_OIL_VISCOSITY, "OIL_VISCOSITY", "OIL_VISCOSITY", &ELEMENT_T::VISL},
    {kw::slot::PROPERTY_ENTRY_GAS_INT_ENERGY, "GAS INT. ENERGY", "GAS_INT_ENERGY", &ELEMENT_T::UV},
    {kw::slot::PROPERTY_ENTRY_OIL_INT_ENERGY, "OIL INT. ENERGY", "OIL_INT_ENERGY", &ELEMENT_T::UL},
    {kw::slot::PROPERTY_ENTRY_GAS_DR_DP, "GAS DRHO/DP", "GAS_DR_DP", &ELEMENT_T::DROVDP},
    {kw::slot::PROPERTY_ENTRY_OIL_DR_DP, "OIL DRHO/DP", "OIL_DR_DP", &ELEMENT_T::DROLDP},
    {kw::slot::PROPERTY_ENTRY_GAS_DR_DT, "GAS DRHO/DT", "GAS_DR_DT", &ELEMENT_T::DROVDT},
    {kw::slot::PROPERTY_ENTRY_OIL_DR_DT, "OIL DRHO/DT", "OIL_DR_DT", &ELEMENT_T::DROLDT},
    {kw::slot::PROPERTY_ENTRY_GAS_DU_DP, "GAS DINT/DP", "GAS_DU_DP", &ELEMENT_T::DUVDP},
    {kw::slot::PROPERTY_ENTRY_OIL_DU_DP, "OIL DINT/DP", "OIL_DU_DP", &ELEMENT_T::DULDP},
    {kw::slot::PROPERTY_ENTRY_GAS_DU_DT, "GAS DINT/DT", "GAS_DU_DT", &ELEMENT_T::DUVDT},
    {kw::slot::PROPERTY_ENTRY_OIL_DU_DT, "OIL DINT/DT", "OIL_DU_DT", &ELEMENT_T::DULDT},
    {kw::slot::PROPERTY_ENTRY_GAS_OIL_IF_TENSION, "SURF. TENS.", "GAS_OIL_IF_TENSION", &ELEMENT_T::SIG},
    {kw::slot::PROPERTY_ENTRY_GAS_DH_DT, "GAS CP", "GAS_DH_DT", &ELEMENT_T::CPV},
    {kw::slot::PROPERTY_ENTRY_OIL_DH_DT, "OIL CP", "OIL_DH_DT", &ELEMENT_T::CPL},
    {kw::slot::PROPERTY_ENTRY_GAS_MW, "GAS MW", "GAS_MW", &ELEMENT_T::MWV},
    {kw::slot::PROPERTY_ENTRY_OIL_MW, "OIL MW", "OIL_MW", &ELEMENT_T::MWL},
    {kw::slot::PROPERTY_ENTRY_GAS_THCOND, "GAS TH. COND.", "GAS_THCOND", &ELEMENT_T::THKV},
    {kw::slot::PROPERTY_ENTRY_OIL_THCOND, "OIL TH. COND.", "OIL_THCOND", &ELEMENT_T::THKL},
};

// The slots are the oil slots, so the water file's oil columns carry the water values; the tension
// entry has no field and overwrites the point's SIG taken from the gas/oil file.
const WaterColumn WATER_COLUMNS[11] = {
    {kw::slot::PROPERTY_ENTRY_OIL_DENSITY, "WATER DENSITY", "OIL_DENSITY", &TAB_PHASE3_T::ROWAT},
    {kw::slot::PROPERTY_ENTRY_OIL_VISCOSITY, "WATER VISCOSITY", "OIL_VISCOSITY", &TAB_PHASE3_T::VISWAT},
    {kw::slot::PROPERTY_ENTRY_OIL_INT_ENERGY, "WATER INT. ENERGY", "OIL_INT_ENERGY", &TAB_PHASE3_T::UWAT},
    {kw::slot::PROPERTY_ENTRY_OIL_DR_DP, "WATER DRHO/DP", "OIL_DR_DP", &TAB_PHASE3_T::DROWDP},
    {kw::slot::PROPERTY_ENTRY_OIL_DR_DT, "WATER DRHO/DT", "OIL_DR_DT", &TAB_PHASE3_T::DROWDT},
    {kw::slot::PROPERTY_ENTRY_OIL_DU_DP, "WATER DINT/DP", "OIL_DU_DP", &TAB_PHASE3_T::DUWDP},
    {kw::slot::PROPERTY_ENTRY_OIL_DU_DT, "WATER DINT/DT", "OIL_DU_DT", &TAB_PHASE3_T::DUWDT},
    {kw::slot::PROPERTY_ENTRY_GAS_OIL_IF_TENSION, "SURF. TENS.", "GAS_OIL_IF_TENSION", nullptr},
    {kw::slot::PROPERTY_ENTRY_OIL_DH_DT, "WATER CP", "OIL_DH_DT", &TAB_PHASE3_T::CPWAT},
    {kw::slot::PROPERTY_ENTRY_OIL_MW, "WATER MW", "OIL_MW", &TAB_PHASE3_T::MWWAT},
    {kw::slot::PROPERTY_ENTRY_OIL_THCOND, "WATER TH. COND.", "OIL_THCOND", &TAB_PHASE3_T::THKWAT},
};

namespace {

// TABNAME is handled as exactly this many characters: longer input is cut, shorter is padded with
// blanks.
constexpr std::size_t TABNAME_LENGTH = 60;
// First unit numbers offered to FREE_UNIT, one per file kind.
constexpr int32_t GAS_OIL_UNIT = 29;
constexpr int32_t WATER_UNIT = 30;
// Pressures are read in Pa and kept in bar: 2.5e6 Pa becomes 25 bar.
constexpr double PA_PER_BAR = 1e5;
// Temperatures are read in K and kept in degrees Celsius: 300 K becomes 26.85.
constexpr double KELVIN_AT_0C = 273.15;
/// Below this gas mass weight (mole fraction times gas molar mass) the mixture holds no gas.
constexpr double GAS_WEIGHT_FLOOR = 1e-7;

/// TABNAME split into its names (positions from 1, as the list is written).
struct NameList {
  int32_t L = 0;       ///< length up to the first blank
  // Stays 0 when no comma precedes the first blank.
  int32_t C = 0;       ///< last comma
  int32_t S = 0;       ///< 1 when the list starts with "!"
};

/// Characters a..b (from 1) of the list; empty when b < a.
std::string part(std::string_view list, int32_t a, int32_t b) {
  // A start below 1 also gives an empty string; part("AB,CD", 1, 2) is "AB".
  if (b < a || a < 1) return {};
  return std::string(list.substr(static_cast<std::size_t>(a - 1), static_cast<std::size_t>(b - a + 1)));
}

class Reader {
 public:
  explicit Reader(const PvtReadContext& cx) : cx_(cx) {}

  int32_t run() {
    const std::string list = padded_list();
    NameList names;
    if (!parse(list, names)) return refuse();
    // The names are appended to the trimmed TEMPDIR with no separator added between them.
    const std::string dir(cx_.glb.TEMPDIR.trimmed());
    const bool three = cx_.glb.THREE_PHASE != 0;
    // For "!GO1,W1" with S = 1, C = 5 and L = 7, the gas/oil name is part(2, 4) = "GO1" and the
    // water name part(6, 7) = "W1". In two-phase runs the file name is the whole trimmed list, "!"
    // included, while the shown name drops it.
    const std::string gas_oil_name = three ? part(list, names.S + 1, names.C - 1) : std::string(trim_right(list));
    const std::string gas_oil_shown = three ? gas_oil_name : part(list, names.S + 1, names.L);

    // Receives the number of PROPERTY_ENTRY blocks stored before this file, which offsets every
    // slot read from it.
    int32_t e = 0;
    if (!read_file(dir + gas_oil_name, gas_oil_shown, GAS_OIL_UNIT, list, e)) return refuse();
    if (!read_axes(e) || !check_counts_gas_oil(e)) return refuse();
    // Has no failure path; the counts were checked just before.
    fetch_gas_oil(e);
    if (three) {
      const std::string water_name = part(list, names.C + 1, names.L);
      int32_t ew = 0;
      // A separate block offset for the water file; the axes in TAB stay those of the gas/oil
      // file.
      if (!read_file(dir + water_name, water_name, WATER_UNIT, list, ew)) return refuse();
      if (!check_counts_water(ew) || !fetch_water(ew)) return refuse();
    }
    // Both checks look at gas/oil densities only; the water file cannot change them.
    if (!phase_present(&ELEMENT_T::ROV, "gas") || !phase_present(&ELEMENT_T::ROL, "liquid")) return refuse();
    return 0;
  }

 private:
  std::string padded_list() const {
    // Cutting to 60 and padding lets parse index up to position 60 without running past the end.
    std::string s(cx_.tabname.substr(0, std::min(cx_.tabname.size(), TABNAME_LENGTH)));
    s.resize(TABNAME_LENGTH, ' ');
    return s;
  }

  void fatal(std::string_view text) const {
    ifc::WRITE_MESSAGE(ifc::SEVERITY_FATAL, text, 3, cx_.glb, cx_.comp_type, cx_.comp_num);
  }

  /// The list ends at its first blank; the last comma before it separates the gas/oil
  /// name from the water name.
  bool parse(const std::string& list, NameList& n) const {
    // A list that starts with a blank leaves L and C at 0.
    if (list[0] != ' ') {
      bool blank = false;
      for (int32_t i = 1; i <= static_cast<int32_t>(TABNAME_LENGTH); ++i) {
        const char c = list[static_cast<std::size_t>(i - 1)];
        if (c == ' ') {
          n.L = i - 1;
          blank = true;
          break;
        }
        // Only commas before the first blank count, and the last one wins: in "A,B,C " C is 4.
        if (c == ',') n.C = i;
      }
      // No blank in 60 characters means the name list filled the whole field.
      if (!blank) {
        fatal("TABNAME TOO LONG");
        return false;
      }
    }
    if (n.C == 0 && cx_.glb.THREE_PHASE != 0) {
      fatal("TABNAME FORMAT INCORRECT");
      return false;
    }
    n.S = list[0] == '!' ? 1 : 0;
    return true;
  }

  /// Opens, reads and closes one file; e gets the number of PROPERTY_ENTRY blocks the
  /// store held before it, so that its first block's attributes sit at slot + 2e.
  bool read_file(const std::string& path, const std::string& shown, int32_t first_unit, const std::string& list,
                 int32_t& e) {
    // Taken before the read, so a rise in this word afterwards shows that the file added a block.
    e = kw::slot_word(kw::slot::PROPERTY_ENTRY);
    const int32_t unit = ifc::FREE_UNIT(first_unit);
    if (platform::units().open(unit, path, platform::Form::FORMATTED, platform::OpenStatus::OLD) != 0) {
      ifc::MSGLOG_SINK("ERROR: Properties file " + list + " failed to open.", ifc::CLASS_ERROR_END, cx_.host_log,
                       23 + TABNAME_LENGTH + 16);
      ifc::MSGLOG_SINK("System error message: " + std::string(80, ' '), ifc::CLASS_ERROR_END, cx_.host_log, 22 + 80);
      // After PLEXIT the reader still returns false, and run then empties TAB.
      ifc::PLEXIT(1, cx_.host_log);
      return false;
    }
    // The loading line is skipped only when a three-phase run asks for a quiet load.
    if (!(cx_.glb.THREE_PHASE != 0 && cx_.quiet_load)) {
      const std::string line = "...Loading properties from file   : " + shown;
      ifc::MSGLOG_SINK(line, ifc::CLASS_NOTE, cx_.host_log, line.size());
    }
    std::string line(80, ' ');
    int32_t position = kw::pos::PIPELINE, status = kw::read_mode::REPORT;
    kw::EKM_READ(unit, std::string(80, ' '), line, position, status, cx_.host_log);
    // The unit is closed before status is checked, so it is closed on the failing path too.
    platform::units().close(unit);
    if (status != kw::read_status::OK) {
      fatal("FILE READ ERROR");
      return false;
    }
    if (kw::slot_word(kw::slot::PROPERTY_ENTRY) <= e) {
      fatal("PVT TABLE FILE HOLDS NO PROPERTY_ENTRY: " + shown);
      return false;
    }
    return true;
  }

  /// The axes, refused unless each holds 2 to 40 strictly increasing values.
  bool read_axes(int32_t e) {
    // An attribute's count sits one word after its first slot; both are offset by 2e for this
    // file's block.
    const int32_t np = kw::slot_word(kw::slot::PROPERTY_ENTRY_PRESSURE + 2 * e + 1);
    const int32_t nt = kw::slot_word(kw::slot::PROPERTY_ENTRY_TEMPERATURE + 2 * e + 1);
    if (np < 2 || np > TAB_MAX_POINTS || nt < 2 || nt > TAB_MAX_POINTS) {
      fatal("PVT TABLE NEEDS 2 TO 40 PRESSURES AND TEMPERATURES, HAS " + std::to_string(np) + " AND " +
            std::to_string(nt));
      return false;
    }
    // Filled in locals so that TAB is written only once both axes pass their checks.
    Farr<double, TAB_MAX_POINTS> p, t;
    for (int32_t j = 1; j <= np; ++j)
      p(j) = kw::EKM_GET_REAL(kw::slot::PROPERTY_ENTRY_PRESSURE + 2 * e, "PRESS. (PROP.)", j - 1, cx_.host_log) /
             PA_PER_BAR;
    for (int32_t j = 1; j <= nt; ++j)
      t(j) = kw::EKM_GET_REAL(kw::slot::PROPERTY_ENTRY_TEMPERATURE + 2 * e, "TEMP. (PROP.)", j - 1, cx_.host_log) -
             KELVIN_AT_0C;
    if (!increasing(p, np) || !increasing(t, nt)) {
      fatal("PVT TABLE AXIS NOT STRICTLY INCREASING");
      return false;
    }
    cx_.tab.NP = np;
    cx_.tab.NT = nt;
    cx_.tab.P = p;
    cx_.tab.T = t;
    return true;
  }

  static bool increasing(const Farr<double, TAB_MAX_POINTS>& a, int32_t n) {
    for (int32_t j = 1; j <= n; ++j)
      if (!std::isfinite(a(j)) || (j > 1 && !(a(j) > a(j - 1)))) return false;
    return true;
  }

  bool count_is_table(int32_t slot, int32_t e, const char* label) const {
    const int32_t count = kw::slot_word(slot + 2 * e + 1);
    // For the water file NP and NT are the gas/oil file's, so both files must share the grid size.
    const int32_t want = cx_.tab.NP * cx_.tab.NT;
    if (count == want) return true;
    fatal(std::string("PVT TABLE COLUMN ") + label + " HOLDS " + std::to_string(count) + " VALUES, NOT " +
          std::to_string(want));
    return false;
  }

  bool check_counts_gas_oil(int32_t e) const {
    for (const TableColumn& c : GAS_OIL_COLUMNS)
      if (!count_is_table(c.slot, e, c.label)) return false;
    return true;
  }
  bool check_counts_water(int32_t e) const {
    for (const WaterColumn& c : WATER_COLUMNS)
      if (!count_is_table(c.slot, e, c.label)) return false;
    return true;
  }

  double value(int32_t slot, int32_t e, const char* label, int32_t it, int32_t ip) const {
    // Pressure index outer, temperature inner: with NT = 3, it = 2 and ip = 2 the zero-based
    // position is 1 * 3 + 1 = 4.
    return kw::EKM_GET_REAL(slot + 2 * e, label, (ip - 1) * cx_.tab.NT + (it - 1), cx_.host_log);
  }

  void fetch_gas_oil(int32_t e) {
    TAB_T& tab = cx_.tab;
    for (int32_t ip = 1; ip <= tab.NP; ++ip) {
      for (int32_t it = 1; it <= tab.NT; ++it) {
        ELEMENT_T& el = tab.ELEMENT(it, ip);
        for (const TableColumn& c : GAS_OIL_COLUMNS) el.*c.field = value(c.slot, e, c.label, it, ip);
        // Gas mass fraction of the mixture from its gas mole fraction.
        const double a = el.XGMOL * el.MWV;
        const double b = (1.0 - el.XGMOL) * el.MWL;
        // With XGMOL = 0.5, MWV = 20 and MWL = 100, a = 10, b = 50 and XGM = 10/60, about 0.167.
        // The floor also keeps a zero gas weight from giving 0/0.
        el.XGM = a < GAS_WEIGHT_FLOOR ? 0.0 : a / (a + b);
      }
    }
  }

  bool fetch_water(int32_t e) {
    TAB_T& tab = cx_.tab;
    // Column-outer loops: each water column is read over all points before the next starts.
    for (const WaterColumn& c : WATER_COLUMNS) {
      for (int32_t ip = 1; ip <= tab.NP; ++ip) {
        for (int32_t it = 1; it <= tab.NT; ++it) {
          ELEMENT_T& el = tab.ELEMENT(it, ip);
          const double v = value(c.slot, e, c.label, it, ip);
          if (c.field == nullptr) {
            el.SIG = v;
            continue;
          }
          // A point's water record is allocated the first time a value needs it; a failed
          // allocation refuses the table.
          if (!el.PHASE3.allocated() && el.PHASE3.allocate() != 0) {
            fatal("PVT TABLE: WATER RECORD NOT ALLOCATED");
            return false;
          }
          (*el.PHASE3).*c.field = v;
        }
      }
    }
    return true;
  }

  /// False (after the PVT package warning) when the phase's density is exactly zero at
  /// every point: such a table cannot describe the flow. A NaN counts as present.
  bool phase_present(double ELEMENT_T::*density, const char* phase) const {
    // Any non-zero value, NaN included, is enough for the phase to count as present.
    for (int32_t ip = 1; ip <= cx_.tab.NP; ++ip)
      for (int32_t it = 1; it <= cx_.tab.NT; ++it)
        if (cx_.tab.ELEMENT(it, ip).*density != 0.0) return true;
    const std::string lines[] = {
        " ",
        std::string("WARNING: the PVT package has generated no ") + phase + " phase",
        "         properties for this PvT table. Tessor-Trans",
        "         will not work with this table. You should",
        "         add pressure and/or temperature values for",
        std::string("         which the composition will be ") + phase + ".",
        " ",
    };
    for (const std::string& l : lines) ifc::MSGLOG_SINK(l, ifc::CLASS_MESSAGE, cx_.host_log, l.size());
    ifc::PLEXIT(1, cx_.host_log);
    return false;
  }

  /// A refused table is empty: no interpolation can run on what it held before.
  int32_t refuse() {
    // Only the counts are reset; the values stay, but every loop over the table is bounded by NP
    // and NT.
    cx_.tab.NP = 0;
    cx_.tab.NT = 0;
    return TABLE_REFUSED;
  }

  const PvtReadContext& cx_;
};

/// The line rule: a zero takes the last non-zero value before it; a line that starts
/// with zeros takes its first values from the first non-zero value after them.
template <class At>
void fill_line(At&& v, int32_t n) noexcept {
  // Zeros chain forward: 5, 0, 0, 7 becomes 5, 5, 5, 7.
  auto forward = [&] {
    for (int32_t k = 2; k <= n; ++k)
      if (v(k) == 0.0) v(k) = v(k - 1);
  };
  // An empty line is left unchanged.
  if (n < 1) return;
  if (v(1) != 0.0) {
    forward();
  } else if (v(n) != 0.0) {
    for (int32_t k = n - 1; k >= 1; --k)
      if (v(k) == 0.0) v(k) = v(k + 1);
  } else if (n >= 3) {
    for (int32_t m = 2; m <= n - 1; ++m) {
      if (v(m) != 0.0) {
        v(1) = v(m);
        forward();
        return;
      }
    }
  }
}

}  // namespace

// Each call builds a fresh Reader, so nothing carries over from an earlier table.
int32_t PVT_TABLE_READ(const PvtReadContext& cx) { return Reader(cx).run(); }

void TABLE_HOLE_FILL(TablePlane& plane, int32_t nt, int32_t np) noexcept {
  // Counts above 40 are cut to the plane's size; counts below 1 leave the loops empty.
  if (nt > TAB_MAX_POINTS) nt = TAB_MAX_POINTS;
  if (np > TAB_MAX_POINTS) np = TAB_MAX_POINTS;
  // The pressure pass sees the values the temperature pass filled, so a temperature line of all
  // zeros can still be filled from its pressure neighbours.
  for (int32_t ip = 1; ip <= np; ++ip) fill_line([&](int32_t k) -> double& { return plane(ip)(k); }, nt);
  for (int32_t it = 1; it <= nt; ++it) fill_line([&](int32_t k) -> double& { return plane(k)(it); }, np);
}

void TABLE_HOLES_ALL(TAB_T& tab) noexcept {
  // XGM, XGMOL, the molar masses and the water records are not in this list and keep their values.
  static constexpr double ELEMENT_T::*FILLED[] = {
      &ELEMENT_T::ROL,    &ELEMENT_T::ROV,    &ELEMENT_T::VISL,   &ELEMENT_T::VISV,   &ELEMENT_T::UL,
      &ELEMENT_T::UV,     &ELEMENT_T::CPL,    &ELEMENT_T::CPV,    &ELEMENT_T::SIG,    &ELEMENT_T::DROLDT,
      &ELEMENT_T::DROLDP, &ELEMENT_T::DULDT,  &ELEMENT_T::DULDP,  &ELEMENT_T::DROVDT, &ELEMENT_T::DROVDP,
      &ELEMENT_T::DUVDP,  &ELEMENT_T::DUVDT,  &ELEMENT_T::THKV,   &ELEMENT_T::THKL,
  };
  // The whole 40 x 40 is copied in and out, but TABLE_HOLE_FILL changes only the first NT x NP
  // points.
  TablePlane plane;
  for (double ELEMENT_T::*field : FILLED) {
    for (int32_t ip = 1; ip <= TAB_MAX_POINTS; ++ip)
      for (int32_t it = 1; it <= TAB_MAX_POINTS; ++it) plane(ip)(it) = tab.ELEMENT(it, ip).*field;
    TABLE_HOLE_FILL(plane, tab.NT, tab.NP);
    for (int32_t ip = 1; ip <= TAB_MAX_POINTS; ++ip)
      for (int32_t it = 1; it <= TAB_MAX_POINTS; ++it) tab.ELEMENT(it, ip).*field = plane(ip)(it);
  }
}

}  // namespace vtd::properties
