// The restart trace of a pipe-like component: the arrays handed to the hooks, their
// temperatures in degrees Celsius while the state keeps its own, and the reset of a
// component record.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>
#include <vector>

#include "cpt.h"
#include "dump/trace.h"
#include "glb.h"
#include "instance.h"

namespace vtd::dump {
namespace {

// One array as passed to a hook. Integer arrays are widened to double so both kinds of array can
// be compared in the same way.
struct Handed {
  std::string label;
  std::vector<double> values;
};

/// Hooks that keep what they are handed.
struct Recorder final : TraceHooks {
  // Copies the n values that start at v, together with the label and the restart word, before the
  // call returns.
  void real(std::string_view label, const double* v, int32_t n, int32_t restart) override {
    handed.push_back({std::string(label), std::vector<double>(v, v + n)});
    restarts.push_back(restart);
  }
  void integer(std::string_view label, const int32_t* v, int32_t n, int32_t restart) override {
    handed.push_back({std::string(label), std::vector<double>(v, v + n)});
    restarts.push_back(restart);
  }
  std::vector<std::string> labels() const {
    std::vector<std::string> out;
    for (const Handed& h : handed) out.push_back(h.label);
    return out;
  }
  // Returns the which-th array with this label, counting from 1, because TW is handed twice in
  // some traces. If there is no match, it returns an empty static entry, so a check fails on
  // comparison instead of reading past the end.
  const Handed& item(const std::string& label, int which = 1) const {
    for (const Handed& h : handed)
      if (h.label == label && --which == 0) return h;
    static const Handed none;
    return none;
  }
  std::vector<Handed> handed;
  std::vector<int32_t> restarts;
};

struct Trace : ::testing::Test {
  /// One component of n cells, every field distinct; water records when three-phase.
  void make(int32_t n, int32_t nwall, bool three_phase) {
    glb.THREE_PHASE = three_phase ? 1 : 0;
    ASSERT_EQ(cpt.CPTEL.allocate(1), 0);
    cpt.CURRENT = 1;
    CPTEL_T& c = comp();
    c.NCELL = c.NCELLA = n;
    c.NWALL = nwall;
    ASSERT_EQ(c.CELLS.allocate(n), 0);
    // n cells have n + 1 faces, so FACES and NFF are sized n + 1.
    ASSERT_EQ(c.FACES.allocate(n + 1), 0);
    ASSERT_EQ(c.NFF.allocate(n + 1), 0);
    for (int32_t k = 1; k <= n; ++k) {
      CPTCELL_T& cell = c.CELLS(k);
      cell.DX = 10.0 + k;
      cell.VOL = 20.0 + k;
      cell.WA = 30.0 + k;
      // The tests read back the values at index 2 of these fields. For example, VV of face 4 is 3
      // + 4 = 7.
      cell.ALP(2) = 0.1 * k;
      cell.TL(2) = 290.0 + k;
      cell.TV(2) = 295.0 + k;
      cell.P(2) = 1.0e6 + k;
      cell.HOL = 5.0 + k;
      cell.TOL = 280.0 + k;
      cell.GAMT = 0.01 * k;
      cell.ML = 0.02 * k;
      cell.MLO = 0.03 * k;
      for (int32_t i = 1; i <= WALL_LAYERS; ++i) {
        // Layer i of cell k gets i/1000 + k, so cell 1 gives 1.001 and 1.002.
        cell.DR(i) = 0.001 * i + k;
        cell.ROW(i) = 100.0 * i + k;
        cell.CW(i) = 1.0 * i + k;
        cell.CPW(i) = 10.0 * i + k;
      }
      // Node 1 of cell 1 is 285 + 1 + 0.5 = 286.5.
      for (int32_t i = 1; i <= WALL_NODES; ++i) cell.TWN(i) = 285.0 + i + 0.5 * k;
      if (three_phase) {
        ASSERT_EQ(cell.PHASE3.allocate(), 0);
        cell.PHASE3->OILALP(2) = 0.05 * k;
        cell.PHASE3->TWAT(2) = 293.0 + k;
      }
    }
    for (int32_t k = 1; k <= n + 1; ++k) {
      CPTFACE_T& f = c.FACES(k);
      f.FA = 0.1 + k;
      f.FRIC = 1e-5 * k;
      f.GRAV = 0.01 * k;
      f.HD = 0.3 + k;
      f.VL(2) = 1.0 + k;
      f.VV(2) = 3.0 + k;
      // k % 3 gives 1, 2, 0, 1 for four faces.
      c.NFF(k) = k % 3;
      if (three_phase) {
        ASSERT_EQ(f.PHASE3.allocate(), 0);
        f.PHASE3->VW(2) = 0.5 + k;
      }
    }
  }
  CPTEL_T& comp() { return cpt.CPTEL(1); }

  GLB_T glb;
  CPT_T cpt;
  HOST_OPTIONS_T options;
  Recorder hooks;
};

TEST_F(Trace, TwoPhasePipeWithoutWallOrPhaseChange) {
  make(3, 0, false);
  // The overload without hooks leaves the state alone: TL(2) of cell 2 still reads 292.
  TRACE_1D(0, 3, 0, glb, cpt, options);  // the engine's own, empty hooks
  EXPECT_EQ(comp().CELLS(2).TL(2), 292.0);
  TRACE_1D(0, 3, 0, glb, cpt, options, hooks);
  // The order in which a two-phase pipe with no wall hands its arrays.
  const std::vector<std::string> expected = {"DX", "VOL", "FA", "FRIC", "GRAV", "HD", "NFF",
                                             "WA", "ALP", "VL", "VV", "TL", "TV", "P"};
  EXPECT_EQ(hooks.labels(), expected);
  EXPECT_EQ(hooks.item("DX").values, (std::vector<double>{11.0, 12.0, 13.0}));
  EXPECT_EQ(hooks.item("FA").values.size(), 4u);
  EXPECT_EQ(hooks.item("NFF").values, (std::vector<double>{1, 2, 0, 1}));
  // Cell k holds 290 + k kelvin, so the handed values are 291, 292 and 293 minus 273.15.
  EXPECT_EQ(hooks.item("TL").values, (std::vector<double>{291.0 - 273.15, 292.0 - 273.15, 293.0 - 273.15}))
      << "temperatures in degrees Celsius";
  EXPECT_EQ(hooks.item("VV").values[3], 7.0) << "new gas velocity of the last face";
}

TEST_F(Trace, ThreePhasePipeWithWallAndPhaseChange) {
  make(2, 3, true);
  options.PHASE_CHANGE = 2;
  glb.RESTART_REQUESTED = 1;
  TRACE_1D(0, 2, 3, glb, cpt, options, hooks);
  // TW appears twice: first the water temperature, then the wall nodes.
  const std::vector<std::string> expected = {"DX", "VOL", "FA", "FRIC", "GRAV", "HD", "NFF", "WA", "ALP",
                                             "OILALP", "VL", "VV", "VW", "TL", "TV", "TW", "P", "DR",
                                             "ROW", "CW", "CPW", "HOUT", "TOUT", "TW", "GAMT", "ML", "MLO"};
  EXPECT_EQ(hooks.labels(), expected);
  for (int32_t r : hooks.restarts) EXPECT_EQ(r, 1) << "the restart word goes with every array";
  // Two layers for three wall nodes, layer index fastest.
  EXPECT_EQ(hooks.item("DR").values, (std::vector<double>{1.001, 1.002, 2.001, 2.002}));
  EXPECT_EQ(hooks.item("TW", 2).values.size(), 6u) << "three wall nodes per cell";
  // Node 1 of cell 1 is 286.5 K.
  EXPECT_DOUBLE_EQ(hooks.item("TW", 2).values[0], 286.5 - 273.15);
  // The water temperature of cell 2 is 293 + 2 = 295 K.
  EXPECT_DOUBLE_EQ(hooks.item("TW", 1).values[1], 295.0 - 273.15) << "water temperature";
  // The outside temperature of cell 1 is TOL = 280 + 1 = 281 K.
  EXPECT_DOUBLE_EQ(hooks.item("TOUT").values[0], 281.0 - 273.15);
  // Three faces for two cells.
  EXPECT_EQ(hooks.item("VW").values.size(), 3u);
}

TEST_F(Trace, OneWallNodeTracesOneLayer) {
  make(2, 1, false);
  TRACE_1D(0, 2, 1, glb, cpt, options, hooks);
  // One wall node gives one layer: ROW(1) = 100 + k gives 101 and 102.
  EXPECT_EQ(hooks.item("ROW").values, (std::vector<double>{101.0, 102.0}));
  EXPECT_EQ(hooks.item("TW").values.size(), 2u);
}

TEST_F(Trace, TemperaturesAreConvertedInTheCopyAndTheStateIsNotTouched) {
  // A conversion to degrees Celsius and back is exact only between 136.575 K and 546.3 K;
  // outside, the last bit moves (115.82727135499503 K came back as ...505). The trace
  // converts its copy, so every temperature of the state keeps its bits.
  const double kelvins[] = {115.82727135499503, 136.575, 273.15, 300.123456789, 546.3, 1234.5678901234567};
  for (const double kelvin : kelvins) {
    make(2, 2, true);
    for (CPTCELL_T& cell : comp().CELLS) {
      cell.TL(2) = cell.TV(2) = cell.TOL = kelvin;
      cell.PHASE3->TWAT(2) = kelvin;
      for (int32_t i = 1; i <= 2; ++i) cell.TWN(i) = kelvin;
      // Node 3 lies beyond nwall = 2, so it must be neither converted nor handed.
      cell.TWN(3) = 1.0e-7;  // beyond the component's wall nodes
    }
    hooks.handed.clear();
    TRACE_1D(0, 2, 2, glb, cpt, options, hooks);
    for (const CPTCELL_T& cell : comp().CELLS) {
      for (double t : {cell.TL(2), cell.TV(2), cell.TOL, cell.PHASE3->TWAT(2), cell.TWN(1), cell.TWN(2)})
        EXPECT_EQ(std::bit_cast<uint64_t>(t), std::bit_cast<uint64_t>(kelvin)) << kelvin << " -> " << t;
      EXPECT_EQ(cell.TWN(3), 1.0e-7);
    }
    for (const char* label : {"TL", "TV", "TOUT"})
      EXPECT_EQ(hooks.item(label).values, (std::vector<double>{kelvin - 273.15, kelvin - 273.15})) << label;
    EXPECT_EQ(hooks.item("TW", 1).values, (std::vector<double>{kelvin - 273.15, kelvin - 273.15})) << "water";
    // Two cells times two nodes.
    EXPECT_EQ(hooks.item("TW", 2).values.size(), 4u) << "two wall nodes per cell";
    for (double t : hooks.item("TW", 2).values) EXPECT_EQ(t, kelvin - 273.15) << "wall nodes";
  }
}

TEST_F(Trace, TeeSkipsItsJunctionCellAndNoWallTracesNoWallTemperature) {
  // A tee of 2 main-line cells, the junction cell 3 and 2 side cells, traced as (0, 2) and
  // (3, 2); no wall.
  make(5, 0, false);
  const double odd = 115.82727135499503;  // a value whose round trip would show
  for (CPTCELL_T& cell : comp().CELLS) {
    cell.TL(2) = odd;
    cell.TOL = odd;
    cell.TWN(1) = odd;
  }
  // Base 0, count 2 covers cells 1 and 2. Base 3, count 2 covers cells 4 and 5, so cell 3 is
  // skipped.
  TRACE_1D(0, 2, 0, glb, cpt, options, hooks);
  TRACE_1D(3, 2, 0, glb, cpt, options, hooks);
  for (int32_t k = 1; k <= 5; ++k) {
    EXPECT_EQ(comp().CELLS(k).TL(2), odd) << "cell " << k;
    EXPECT_EQ(comp().CELLS(k).TOL, odd);
    EXPECT_EQ(comp().CELLS(k).TWN(1), odd);
  }
  EXPECT_EQ(hooks.item("TL", 1).values, (std::vector<double>{odd - 273.15, odd - 273.15})) << "the main-line cells";
  EXPECT_TRUE(hooks.item("TOUT").values.empty()) << "no wall: no outside temperature";
  // DX of cells 4 and 5 is 14 and 15. Faces 4 to 6 give FA values of 4.1, 5.1 and 6.1.
  EXPECT_EQ(hooks.item("DX", 2).values, (std::vector<double>{14.0, 15.0})) << "the side cells";
  EXPECT_EQ(hooks.item("FA", 2).values, (std::vector<double>{4.1, 5.1, 6.1})) << "and their faces";
}

TEST_F(Trace, RangesTheComponentCannotHoldTraceNothing) {
  make(3, 2, false);
  struct Case {
    int32_t b, n, nwall;
  };
  // Each case is refused: a count past the 3 cells, a base plus count past them, a negative base,
  // a negative count, a wall count of 16, a negative wall count, and a base and count whose sum
  // does not fit in int32.
  for (const Case c : {Case{0, 4, 2}, Case{1, 3, 2}, Case{-1, 2, 2}, Case{0, -1, 2}, Case{0, 3, 16}, Case{0, 3, -1},
                       Case{2'000'000'000, 2'000'000'000, 2}}) {
    TRACE_1D(c.b, c.n, c.nwall, glb, cpt, options, hooks);
    EXPECT_TRUE(hooks.handed.empty()) << c.b << " " << c.n << " " << c.nwall;
  }
  EXPECT_EQ(comp().CELLS(1).TL(2), 291.0);
  // Three-phase is set while this component has no water records, so nothing is traced.
  glb.THREE_PHASE = 1;  // water records missing
  TRACE_1D(0, 3, 2, glb, cpt, options, hooks);
  EXPECT_TRUE(hooks.handed.empty());
}

TEST_F(Trace, ClearComponentEmptiesTheStateAndKeepsTheArrays) {
  make(2, 2, true);
  ASSERT_EQ(comp().PHASE3.allocate(), 0);
  CPTEL_T& c = comp();
  c.CTYPE.assign("PIPE ");
  c.NUMCMP = 4;
  c.JUNL = 3;
  c.CREAL(5) = 1.0;
  // ALPBRK is expected to survive the reset, while the other CFLUX entries are cleared.
  c.CFLUX(cflux::ALPBRK) = 0.7;
  c.CFLUX(2) = 2.0;
  c.CFLUX(50) = 3.0;
  c.VRFTB.XY(1) = 1.0;
  c.PHASE3->WTAB1.XY(3) = 1.0;
  // WTAB3 and OILBRK are expected to survive, while WTAB1 is cleared.
  c.PHASE3->WTAB3.XY(3) = 2.0;
  c.PHASE3->OILBRK = 0.2;
  // ICMARK and LAYIX are expected to survive the reset.
  c.CELLS(1).ICMARK = -1;
  c.CELLS(1).LAYIX(2) = 2;
  ASSERT_EQ(c.CELLS(1).PROP.allocate(PROP_ENTRIES), 0);
  c.CELLS(1).PROP(3) = 9.0;
  c.FACES(2).REGFLG(1) = 1;
  // STCOEF(9) is expected to survive while STCOEF(1) is cleared, and REGFLG stays set.
  c.FACES(2).STCOEF(9) = 4.0;
  c.FACES(2).STCOEF(1) = 4.0;
  // Zeroes the state but keeps the array sizes and the PHASE3 records, so the component can be
  // refilled without reallocating.
  CLEAR_COMPONENT(cpt, glb);
  EXPECT_EQ(c.CTYPE.view(), "     ");
  EXPECT_EQ(c.CDESC.trimmed(), "");
  EXPECT_EQ(c.NUMCMP, 0);
  EXPECT_EQ(c.NCELL, 0);
  EXPECT_EQ(c.JUNL, 0);
  EXPECT_EQ(c.CREAL(5), 0.0);
  EXPECT_EQ(c.CFLUX(2), 0.0);
  EXPECT_EQ(c.CFLUX(50), 0.0);
  EXPECT_EQ(c.CFLUX(cflux::ALPBRK), 0.7) << "the BREAK void fraction stays";
  EXPECT_EQ(c.VRFTB.XY(1), 0.0);
  EXPECT_EQ(c.PHASE3->WTAB1.XY(3), 0.0);
  EXPECT_EQ(c.PHASE3->WTAB3.XY(3), 2.0);
  EXPECT_EQ(c.PHASE3->OILBRK, 0.2);
  ASSERT_EQ(c.CELLS.size(), 2);
  ASSERT_EQ(c.FACES.size(), 3);
  ASSERT_EQ(c.NFF.size(), 3);
  EXPECT_EQ(c.NFF(1), 0);
  const CPTCELL_T& cell = c.CELLS(1);
  EXPECT_EQ(cell.TL(2), 0.0);
  EXPECT_EQ(cell.DX, 0.0);
  EXPECT_EQ(cell.TWN(1), 0.0);
  EXPECT_EQ(cell.DR(1), 0.0);
  EXPECT_EQ(cell.ICMARK, -1);
  EXPECT_EQ(cell.LAYIX(2), 2);
  ASSERT_EQ(cell.PROP.size(), PROP_ENTRIES);
  EXPECT_EQ(cell.PROP(3), 0.0);
  ASSERT_TRUE(cell.PHASE3.allocated());
  EXPECT_EQ(cell.PHASE3->TWAT(2), 0.0);
  const CPTFACE_T& face = c.FACES(2);
  EXPECT_EQ(face.VL(2), 0.0);
  EXPECT_EQ(face.FA, 0.0);
  EXPECT_EQ(face.STCOEF(1), 0.0);
  EXPECT_EQ(face.STCOEF(9), 4.0);
  EXPECT_EQ(face.REGFLG(1), 1);
  ASSERT_TRUE(face.PHASE3.allocated());
  EXPECT_EQ(face.PHASE3->VW(2), 0.0);
}

}  // namespace
}  // namespace vtd::dump
