// The invariant checks on a small network whose state is sound, then broken one fact at a
// time: each break must be found by its check, at its component and cell or face, and by
// no other check; the residual a sound recovery leaves must pass.
//
// The network: a FILL (1) into a pipe of three cells (2), into a tee (3: two main-line cells
// and its one side cell) whose right end is a BREAK (4) and whose side is a FILL (5).
//
// The mass checks on a step through a line of two cells between an inlet and an outlet,
// kept whole and then made or lost a kilogram at a time.
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <functional>
#include <ostream>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "components/junction_geometry.h"
#include "cpt.h"
#include "end_state.h"
#include "gen.h"
#include "glb.h"
#include "interface/invariant_checks.h"
#include "support/message_capture.h"

namespace vtd::interface {
namespace {

struct Found {
  std::string check;
  int32_t component;
  int32_t place;
  bool face;
  bool operator==(const Found&) const = default;
};
std::ostream& operator<<(std::ostream& o, const Found& f) {
  return o << f.check << " @ " << f.component << (f.face ? " face " : " cell ") << f.place;
}

struct Recorder final : CheckSink {
  void failed(const CheckFailure& f) override {
    found.push_back({std::string(f.check), f.component != nullptr ? f.component->NUMCMP : 0, f.place, f.face});
  }
  std::vector<Found> found;
};

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

class Network {
 public:
  explicit Network(bool three) {
    glb.THREE_PHASE = three ? 1 : 0;
    glb.NCOMP = 5;
    glb.NSYS = 1;
    EXPECT_EQ(cpt.CPTEL.allocate(5), 0);
    add(1, "FILL ", 1, {1, 0, 0});
    add(2, "PIPE ", 3, {1, 2, 0});
    add(3, "TEE  ", 3, {2, 3, 4});
    cpt.CPTEL(3).NCMAIN() = 2;
    cpt.CPTEL(3).JCELL3() = 1;
    add(4, "BREAK", 1, {3, 0, 0});
    add(5, "FILL ", 1, {4, 0, 0});
  }
  CPTCELL_T& cell(int32_t n, int32_t i) { return cpt.CPTEL(n).CELLS(i); }
  CPTFACE_T& face(int32_t n, int32_t i) { return cpt.CPTEL(n).FACES(i); }
  /// The macroscopic densities of every cell from its fractions and densities, as the cell
  /// recovery leaves them.
  void recover() {
    for (CPTEL_T& c : cpt.CPTEL)
      for (CPTCELL_T& x : c.CELLS) {
        x.ARV(2) = x.ALP(2) * x.ROV(2);
        x.ARL(2) = (glb.THREE_PHASE != 0 ? x.PHASE3->OILALP(2) : 1.0 - x.ALP(2)) * x.ROL(2);
        if (glb.THREE_PHASE != 0) x.PHASE3->ARW(2) = x.PHASE3->ALPW * x.PHASE3->ROWAT(2);
      }
  }
  std::vector<Found> checked() {
    Recorder r;
    check_network(glb, cpt, r);
    check_junction_areas(glb, cpt, r);
    check_state(glb, cpt, r);
    return r.found;
  }

  GLB_T glb;
  GEN_T gen;
  CPT_T cpt;

 private:
  void add(int32_t n, const char* type, int32_t cells, std::array<int32_t, 3> columns) {
    CPTEL_T& c = cpt.CPTEL(n);
    c.CTYPE.assign(type);
    c.NUMCMP = n;
    c.NCELL = c.NCELLA = cells;
    for (int32_t e = 1; e <= 3; ++e) c.JCOL(e) = columns[e - 1];
    EXPECT_EQ(c.CELLS.allocate(cells), 0);
    EXPECT_EQ(c.FACES.allocate(cells + 1), 0);
    for (CPTCELL_T& x : c.CELLS) {
      x.P(2) = 5.0e6;
      x.ALP(2) = 0.6;
      x.TV(2) = x.TL(2) = 300.0;
      x.ROV(2) = 40.0;
      x.ROL(2) = 600.0;
      x.AREV(2) = x.AREL(2) = 1.0e5;
      if (glb.THREE_PHASE != 0) {
        EXPECT_EQ(x.PHASE3.allocate(), 0);
        x.PHASE3->OILALP(2) = 0.3;
        x.PHASE3->ALPW = 0.1;
        x.PHASE3->TWAT(2) = 300.0;
        x.PHASE3->ROWAT(2) = 1000.0;
      }
    }
    for (CPTFACE_T& f : c.FACES) {
      f.FA = 0.07;
      f.VV(2) = 2.0;
      f.VL(2) = 1.0;
      if (glb.THREE_PHASE != 0) {
        EXPECT_EQ(f.PHASE3.allocate(), 0);
      }
    }
    recover();
    // Both levels hold the same state: a step at rest, which makes and loses nothing.
    for (CPTCELL_T& x : c.CELLS) {
      x.ARV(1) = x.ARV(2);
      x.ARL(1) = x.ARL(2);
      if (glb.THREE_PHASE != 0) x.PHASE3->ARW(1) = x.PHASE3->ARW(2);
    }
  }
};

struct Case {
  const char* what;
  bool three;
  std::function<void(Network&)> brk;
  bool recover;  ///< the macroscopic densities follow the broken state
  std::vector<Found> expected;
};

const std::vector<Case>& cases() {
  static const std::vector<Case> all = {
      {"sound two-phase state", false, [](Network&) {}, true, {}},
      {"sound three-phase state", true, [](Network&) {}, true, {}},
      {"a recovery's Newton residual (a volume mismatch of 1e-4)", true,
       [](Network& n) {
         n.cell(2, 1).ARV(2) += 1e-4 * n.cell(2, 1).ROV(2);
         n.cell(3, 2).PHASE3->ARW(2) -= 1e-4 * n.cell(3, 2).PHASE3->ROWAT(2);
       },
       false, {}},
      {"void fraction above 1", false, [](Network& n) { n.cell(2, 2).ALP(2) = 1.0 + 1e-12; }, true,
       {{"FRACTION IN [0, 1]", 2, 2, false}}},
      {"negative water fraction that still adds up", true,
       [](Network& n) {
         n.cell(3, 3).PHASE3->ALPW = -0.05;
         n.cell(3, 3).PHASE3->OILALP(2) = 0.45;
       },
       true, {{"FRACTION IN [0, 1]", 3, 3, false}}},
      {"fractions adding up to 1.05", true, [](Network& n) { n.cell(2, 3).PHASE3->OILALP(2) = 0.35; }, true,
       {{"FRACTIONS ADD UP TO 1", 2, 3, false}}},
      {"gas mass of 1.2e-3 more volume than the void fraction", false,
       [](Network& n) { n.cell(3, 1).ARV(2) += 1.2e-3 * n.cell(3, 1).ROV(2); }, false,
       {{"MACROSCOPIC DENSITY", 3, 1, false}}},
      {"liquid fraction moved without its mass", false, [](Network& n) { n.cell(2, 3).ALP(2) = 0.59; }, false,
       {{"MACROSCOPIC DENSITY", 2, 3, false}, {"MACROSCOPIC DENSITY", 2, 3, false}}},
      {"water macroscopic density of another fraction", true,
       [](Network& n) { n.cell(2, 1).PHASE3->ALPW = 0.2; n.cell(2, 1).PHASE3->OILALP(2) = 0.2; }, false,
       {{"MACROSCOPIC DENSITY", 2, 1, false}, {"MACROSCOPIC DENSITY", 2, 1, false}}},
      {"pressure not positive", false, [](Network& n) { n.cell(2, 1).P(2) = 0.0; }, true,
       {{"PRESSURE POSITIVE", 2, 1, false}}},
      {"pressure not a number", true, [](Network& n) { n.cell(3, 2).P(2) = NaN; }, true,
       {{"FINITE STATE", 3, 2, false}, {"PRESSURE POSITIVE", 3, 2, false}}},
      {"water temperature infinite", true,
       [](Network& n) { n.cell(2, 2).PHASE3->TWAT(2) = std::numeric_limits<double>::infinity(); }, true,
       {{"FINITE STATE", 2, 2, false}}},
      {"liquid velocity of the tee's side face not a number", false, [](Network& n) { n.face(3, 4).VL(2) = NaN; },
       true, {{"FINITE STATE", 3, 4, true}}},
      {"pipe and tee of different areas", false, [](Network& n) { n.face(3, 1).FA = 0.0701; }, true,
       {{"JUNCTION AREA", 2, 4, true}, {"JUNCTION AREA", 3, 1, true}}},
      {"side inlet of another area", false, [](Network& n) { n.face(5, 1).FA = 0.05; }, true,
       {{"JUNCTION AREA", 3, 4, true}, {"JUNCTION AREA", 5, 1, true}}},
      {"two systems", false, [](Network& n) { n.glb.NSYS = 2; }, true, {{"ONE SYSTEM", 0, 0, false}}},
      {"side branch of two cells", false,
       [](Network& n) {
         // A fourth cell on the side: the tee's faces and its side end move with it.
         CPTEL_T& tee = n.cpt.CPTEL(3);
         tee.NCELL = tee.NCELLA = 4;
         ASSERT_EQ(tee.CELLS.allocate(4), 0);
         ASSERT_EQ(tee.FACES.allocate(5), 0);
         for (CPTCELL_T& x : tee.CELLS) x = n.cell(2, 1);
         for (CPTFACE_T& f : tee.FACES) f = n.face(2, 1);
       },
       true, {{"ONE-CELL SIDE BRANCH", 3, 0, false}}},
  };
  return all;
}

TEST(InvariantChecks, EachBrokenFactIsFoundByItsCheckAlone) {
  for (const Case& c : cases()) {
    Network n(c.three);
    c.brk(n);
    if (c.recover) n.recover();
    EXPECT_EQ(n.checked(), c.expected) << c.what;
  }
}

TEST(InvariantChecks, ARunReportsEachCheckOncePerComponentAndCountsEveryFailure) {
  // Three cells of two components below zero pressure, seen at two accepted steps: one
  // line for each component, naming the check, the unit, the first cell, the value, the
  // step and its time; every failure counted.
  Network n(false);
  test::MessageCapture log;
  log.bind(n.glb);
  n.glb.NSTEP = 7;
  n.glb.TIMET = 2.5;
  n.cpt.CPTEL(2).CDESC.assign("P1");
  n.cell(2, 1).P(2) = -1.0;
  n.cell(2, 3).P(2) = -2.0;
  n.cell(3, 1).P(2) = -3.0;
  InvariantChecks checks;
  checks.accepted(n.glb, n.gen, n.cpt);
  checks.accepted(n.glb, n.gen, n.cpt);
  EXPECT_EQ(checks.failures(), 6);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].text,
            "** Warning ** INVARIANT CHECK FAILED: PRESSURE POSITIVE: PIPE 2 (P1) CELL 1: P = -1, STEP 7 AT TIMET 2.5");
  EXPECT_EQ(log.lines[1].text,
            "** Warning ** INVARIANT CHECK FAILED: PRESSURE POSITIVE: TEE 3 CELL 1: P = -3, STEP 7 AT TIMET 2.5");
}

/// One step through a line: an inlet (column 1) feeds a pipe of two cells of 0.5 m3 whose
/// right end is an outlet (column 2); for 0.5 s every phase flows to the right, in from
/// the inlet at its old densities, out of the last cell at that cell's. The step as built
/// keeps every kilogram: each cell's new masses are its old ones with what crossed its
/// boundary face.
class Step {
 public:
  explicit Step(bool three) {
    glb.THREE_PHASE = three ? 1 : 0;
    glb.NCOMP = 1;
    glb.DELT = 0.5;
    EXPECT_EQ(gen.BD.allocate(END_STATE_ROWS, 2), 0);
    EXPECT_EQ(cpt.CPTEL.allocate(1), 0);
    CPTEL_T& c = cpt.CPTEL(1);
    c.CTYPE.assign("PIPE ");
    c.NUMCMP = 1;
    c.NCELL = c.NCELLA = 2;
    c.JCOL(1) = 1;
    c.JCOL(2) = 2;
    c.IENDP(1) = components::end_code::FILL;
    c.IENDP(2) = components::end_code::BREAK;
    EXPECT_EQ(c.CELLS.allocate(2), 0);
    EXPECT_EQ(c.FACES.allocate(3), 0);
    for (CPTFACE_T& f : c.FACES) {
      f.FA = 0.05;
      f.VV(2) = 2.0;
      f.VL(2) = 1.0;
      if (three) {
        EXPECT_EQ(f.PHASE3.allocate(), 0);
        f.PHASE3->VW(2) = 1.0;
      }
    }
    const double inlet[3] = {30.0, 350.0, 150.0};  // the inlet's old macroscopic densities
    const int32_t rows[3] = {bd_row::ARV_OLD, bd_row::ARL_OLD, bd_row::ARW_OLD};
    for (int32_t p = 0; p < phases(); ++p) gen.BD(rows[p], 1) = inlet[p];
    for (CPTCELL_T& x : c.CELLS) {
      x.VOL = 0.5;
      x.ARV(1) = 24.0;
      x.ARL(1) = 240.0;
      if (three) {
        EXPECT_EQ(x.PHASE3.allocate(), 0);
        x.PHASE3->ARW(1) = 100.0;
      }
    }
    for (int32_t p = 0; p < phases(); ++p) {
      const double v = p == 0 ? 2.0 : 1.0, q = 0.05 * v * glb.DELT;
      mass(1, p, 2) = mass(1, p, 1) + q * inlet[p] / 0.5;
      mass(2, p, 2) = mass(2, p, 1) - q * mass(2, p, 1) / 0.5;
    }
  }
  [[nodiscard]] int32_t phases() const { return glb.THREE_PHASE != 0 ? 3 : 2; }
  /// A two-phase state that the new masses describe, for the checks of the state.
  void state_of_masses() {
    for (CPTCELL_T& x : cpt.CPTEL(1).CELLS) {
      x.P(2) = 5.0e6;
      x.TV(2) = x.TL(2) = 300.0;
      x.ROV(2) = 40.0;
      x.ALP(2) = x.ARV(2) / x.ROV(2);
      x.ROL(2) = x.ARL(2) / (1.0 - x.ALP(2));
    }
  }
  CPTCELL_T& cell(int32_t i) { return cpt.CPTEL(1).CELLS(i); }
  /// Macroscopic density of phase p (0 gas, 1 oil, 2 water) of cell i at a level.
  double& mass(int32_t i, int32_t p, int32_t level) {
    CPTCELL_T& x = cell(i);
    return p == 0 ? x.ARV(level) : p == 1 ? x.ARL(level) : x.PHASE3->ARW(level);
  }
  std::vector<std::string> checked() {
    struct Names final : CheckSink {
      void failed(const CheckFailure& f) override { found.emplace_back(f.check); }
      std::vector<std::string> found;
    } r;
    check_mass_balance(glb, gen, cpt, r);
    return r.found;
  }

  GLB_T glb;
  GEN_T gen;
  CPT_T cpt;
};

TEST(InvariantChecks, AStepThatMakesOrLosesAPhasesMassIsFoundByThatPhasesCheck) {
  // The stock and inflow of the step: 274.25 kg (two-phase).
  struct MassCase {
    const char* what;
    bool three;
    std::function<void(Step&)> brk;
    std::vector<std::string> expected;
  };
  const MassCase cases[] = {
      {"a two-phase step that keeps every kilogram", false, [](Step&) {}, {}},
      {"a three-phase step that keeps every kilogram", true, [](Step&) {}, {}},
      {"rounding: 1e-13 kg of oil", false, [](Step& s) { s.mass(2, 1, 2) += 2e-13; }, {}},
      {"liquid turned into gas and counted as transfer", false,
       [](Step& s) {
         s.mass(1, 0, 2) += 0.8;
         s.mass(1, 1, 2) -= 0.8;
         s.cell(1).GAM = 0.4;  // kg: 0.8 kg/m3 of a cell of 0.5 m3
       },
       {}},
      {"the same transfer left out of GAM", false,
       [](Step& s) {
         s.mass(1, 0, 2) += 0.8;
         s.mass(1, 1, 2) -= 0.8;
       },
       {"GAS MASS KEPT", "OIL MASS KEPT"}},
      {"the cells took the inlet's oil at 1e-3 below the density the inlet's record gives",
       false, [](Step& s) { s.gen.BD(bd_row::ARL_OLD, 1) *= 1.001; }, {"OIL MASS KEPT"}},
      {"1e-8 of the stock and inflow made as gas in a cell", false, [](Step& s) { s.mass(2, 0, 2) += 2.0 * 274.25e-8; },
       {"GAS MASS KEPT"}},
      {"water lost at the outlet cell", true, [](Step& s) { s.mass(2, 2, 2) -= 1e-3; }, {"WATER MASS KEPT"}},
      {"a gas mass that is not a number", false,
       [](Step& s) { s.mass(1, 0, 2) = std::numeric_limits<double>::quiet_NaN(); }, {"GAS MASS KEPT"}},
  };
  for (const MassCase& c : cases) {
    Step s(c.three);
    c.brk(s);
    EXPECT_EQ(s.checked(), c.expected) << c.what;
  }
}

TEST(InvariantChecks, ARunReportsAPhasesLostMassOnceWithItsShareOfTheStockAndInflow) {
  Step s(false);
  test::MessageCapture log;
  log.bind(s.glb);
  s.glb.NSTEP = 12;
  s.glb.TIMET = 3.5;
  // 1e-3 of the step's 274.25 kg of stock and inflow lost as oil.
  const double stock = 2 * 0.5 * (24.0 + 240.0) + 0.05 * 0.5 * (2.0 * 30.0 + 350.0);
  s.mass(2, 1, 2) -= 1e-3 * stock / 0.5;
  s.state_of_masses();
  InvariantChecks checks;
  checks.accepted(s.glb, s.gen, s.cpt);
  checks.accepted(s.glb, s.gen, s.cpt);
  EXPECT_EQ(checks.failures(), 2);
  ASSERT_EQ(log.lines.size(), 1u);
  const std::string& line = log.lines[0].text;
  const std::string head =
      "** Warning ** INVARIANT CHECK FAILED: OIL MASS KEPT: NETWORK: RESIDUAL / (STOCK + INFLOW) OF THE STEP = ";
  ASSERT_EQ(line.rfind(head, 0), 0u) << line;
  EXPECT_NEAR(std::stod(line.substr(head.size())), -1e-3, 1e-12) << line;
  EXPECT_NE(line.find(", STEP 12 AT TIMET 3.5"), std::string::npos) << line;
}

TEST(InvariantChecks, UnitNameIsTheDescriptionTrimmed) {
  CPTEL_T c;
  EXPECT_EQ(unit_name(c), "") << "a description never set";
  c.CDESC.assign("RISER-2");
  EXPECT_EQ(unit_name(c), "RISER-2");
}

}  // namespace
}  // namespace vtd::interface
