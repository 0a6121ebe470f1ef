// The invariant checks on a small network whose state is sound, then broken one fact at a
// time: each break must be found by its check, at its component and cell or face, and by
// no other check; the residual a sound recovery leaves must pass.
//
// The network: a FILL (1) into a pipe of three cells (2), into a tee (3: two main-line cells
// and its one side cell) whose right end is a BREAK (4) and whose side is a FILL (5).
#include <gtest/gtest.h>

#include <cmath>
#include <array>
#include <functional>
#include <ostream>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "cpt.h"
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
  checks.accepted(n.glb, n.cpt);
  checks.accepted(n.glb, n.cpt);
  EXPECT_EQ(checks.failures(), 6);
  ASSERT_EQ(log.lines.size(), 2u);
  EXPECT_EQ(log.lines[0].text,
            "** Warning ** INVARIANT CHECK FAILED: PRESSURE POSITIVE: PIPE 2 (P1) CELL 1: P = -1, STEP 7 AT TIMET 2.5");
  EXPECT_EQ(log.lines[1].text,
            "** Warning ** INVARIANT CHECK FAILED: PRESSURE POSITIVE: TEE 3 CELL 1: P = -3, STEP 7 AT TIMET 2.5");
}

TEST(InvariantChecks, UnitNameIsTheDescriptionTrimmed) {
  CPTEL_T c;
  EXPECT_EQ(unit_name(c), "") << "a description never set";
  c.CDESC.assign("RISER-2");
  EXPECT_EQ(unit_name(c), "RISER-2");
}

}  // namespace
}  // namespace vtd::interface
