// The gate valve: circular-segment geometry both ways, and the valve model on one VALVE
// component (plain and rate modes, the second table's inverse position, the closed-face
// guard and the error cases).
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <string>
#include <utility>

#include "components/valve_model.h"
#include "status.h"
#include "support/message_capture.h"

namespace vtd::components {
namespace {

// --- segment geometry ----------------------------------------------------------------

TEST(SegmentGeometry, FromTheStem) {
  struct Case {
    double stem, area, ratio;
  };
  // Hand values: area (t - sin t cos t)/pi of the smaller segment of half-angle t =
  // acos|1 - 2 stem|, ratio (t - sin t cos t)/(t + sin t), mirrored above half open.
  const Case cases[] = {
      {0.0, 0.0, 0.0}, {0.25, 0.195501, 0.321021}, {0.5, 0.5, 0.611015}, {0.75, 0.804499, 0.853733}, {1.0, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    double area = -1, stem = c.stem, ratio = -1;
    EXPECT_EQ(SEGMENT_GEOMETRY(1, area, stem, ratio), 0);
    EXPECT_NEAR(area, c.area, 5e-7) << c.stem;
    EXPECT_NEAR(ratio, c.ratio, 5e-7) << c.stem;
    EXPECT_EQ(stem, c.stem);
  }
  double area = 0, stem = 0.5, ratio = 0;
  SEGMENT_GEOMETRY(1, area, stem, ratio);
  EXPECT_NEAR(ratio, (M_PI / 2) / (1 + M_PI / 2), 1e-9);
}

TEST(SegmentGeometry, FromTheAreaAndBack) {
  double area = 0.1, stem = -1, ratio = -1;
  EXPECT_LE(SEGMENT_GEOMETRY(0, area, stem, ratio), SEGMENT_MAX_EVALUATIONS);
  EXPECT_NEAR(stem, 0.156476, 5e-7);
  area = 1.0;
  SEGMENT_GEOMETRY(0, area, stem, ratio);
  EXPECT_NEAR(stem, 1.0, 1e-12);
  area = 0.0;
  SEGMENT_GEOMETRY(0, area, stem, ratio);
  EXPECT_NEAR(stem, 0.0, 1e-12);

  // stem -> area -> stem. The stop rule bounds the area residual: in the middle the stem
  // comes back to 1e-7; near the ends, where the area hardly moves with the stem, the
  // area comes back to 1e-8.
  for (int32_t i = 0; i <= 1000; ++i) {
    const double a = i / 1000.0;
    double A = 0, s = a, r = 0;
    SEGMENT_GEOMETRY(1, A, s, r);
    double A2 = A, back = -1, r2 = -1;
    const int32_t n = SEGMENT_GEOMETRY(0, A2, back, r2);
    EXPECT_LE(n, SEGMENT_MAX_EVALUATIONS) << a;
    if (a >= 0.002 && a <= 0.998) {
      EXPECT_NEAR(back, a, 1e-7) << a;
      EXPECT_NEAR(r2, r, 1e-6) << a;
    } else {
      double A3 = 0, r3 = 0;
      SEGMENT_GEOMETRY(1, A3, back, r3);
      EXPECT_NEAR(A3, A, 1e-8) << a;
    }
  }
  // An area that gives no number still stops after the most evaluations allowed.
  area = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(SEGMENT_GEOMETRY(0, area, stem, ratio), SEGMENT_MAX_EVALUATIONS);
}

// --- the valve model ------------------------------------------------------------------

using Rows = std::initializer_list<std::pair<double, double>>;

void set_rows(XY_TABLE& t, Rows rows) {
  int32_t k = 0;
  for (const auto& [x, y] : rows) {
    ++k;
    t.X(k) = x;
    t.Y(k) = y;
  }
}

/// One VALVE of three cells, its valve at face 2 (full area 0.2 m2, diameter 0.5 m),
/// driven by signal variable 7 (the control storage's second entry).
struct Valve {
  explicit Valve(int32_t type = 1, bool three = false) {
    glb.THREE_PHASE = three ? 1 : 0;
    messages.bind(glb);
    gen.CNTL(2) = 2.0;
    signal(1, 3.0, 0.0, 0.0);
    signal(2, 7.9, 0.0, 0.5);  // identifiers match by their integer part
    cpt.CPTEL.allocate(1);
    cpt.CURRENT = 1;
    CPTEL_T& c = comp();
    c.CTYPE.assign("VALVE");
    c.NUMCMP = 4;
    c.NCELL = c.NCELLA = 3;
    c.FACES.allocate(4);
    for (int32_t k = 1; k <= 4; ++k) {
      c.FACES(k).FA = 0.2;
      c.FACES(k).VL(2) = 1.0;
      c.FACES(k).VV(2) = 2.0;
      if (three) c.FACES(k).PHASE3.allocate(), c.FACES(k).PHASE3->VW(2) = 3.0;
    }
    c.IVLOC() = 2;
    c.IVTYPE() = type;
    c.IVSIG = 7;
    c.AVFULL() = 0.2;
    c.HDFULL() = 0.5;
    c.NVLOTB = 2;
    set_rows(c.VLOTB, {{0.0, 0.0}, {1.0, 1.0}});
    status::clear();
  }
  void signal(int32_t k, double id, double previous, double current) {
    const int32_t w = 10 + 7 * (k - 1);
    gen.CNTL(w) = id;
    gen.CNTL(w + 5) = previous;
    gen.CNTL(w + 6) = current;
  }
  int32_t run() {
    status::clear();
    VLVEX(gen, cpt, glb);
    return status::code();
  }
  [[nodiscard]] bool reported(const std::string& text) const {
    int n = 0;
    for (const std::string& l : messages.trimmed()) n += l == "          **   Warning   **" + text ? 1 : 0;
    return n == 1;
  }
  CPTEL_T& comp() { return cpt.CPTEL(1); }
  CPTFACE_T& face() { return comp().FACES(2); }

  GLB_T glb;
  GEN_T gen;
  CPT_T cpt;
  vtd::test::MessageCapture messages;
};

TEST(Vlvex, PlainModeSetsTheFaceFromTheSignal) {
  struct Case {
    int32_t type;
    double y, area, stem;
    double ratio;  // hydraulic diameter over the bore's
    double x2;     // where VLCTB gives y
  };
  // VLOTB gives the signal itself: the area fraction for odd types, the stem for even.
  // At 0.5 both readings agree. At 0.25: a stem a = 0.25 opens the segment of half-angle
  // arccos(1 - 2a) = pi/3, area (pi/3 - sin(pi/3) cos(pi/3))/pi = 0.195501, hydraulic
  // diameter ratio (pi/3 - sin cos)/(pi/3 + sin) = 0.321021; an area fraction 0.25 is the
  // segment of central angle phi with phi - sin(phi) = pi/2 (phi = 2.309881), stem
  // (1 - cos(phi/2))/2 = 0.298014, ratio 0.379472.
  const Case cases[] = {{1, 0.5, 0.5, 0.5, 0.611015, 1.0},          {3, 0.5, 0.5, 0.5, 0.611015, 1.0},
                        {2, 0.5, 0.5, 0.5, 0.611015, 1.0},          {4, 0.5, 0.5, 0.5, 0.611015, 1.0},
                        {2, 0.25, 0.195501, 0.25, 0.321021, 0.5},   {1, 0.25, 0.25, 0.298014, 0.379472, 0.5}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    Valve v(c.type);
    v.signal(2, 7.9, 0.0, c.y);
    v.comp().NVLCTB = 2;
    set_rows(v.comp().VLCTB, {{0.0, 0.0}, {2.0, 1.0}});
    ASSERT_EQ(v.run(), 0) << c.type;
    EXPECT_NEAR(v.comp().AVFRAC(), c.area, 1e-6) << c.type;
    EXPECT_NEAR(v.comp().STEMFR(), c.stem, 1e-6) << c.type;
    EXPECT_NEAR(v.face().FA, 0.2 * c.area, 2e-7) << c.type;
    EXPECT_NEAR(v.face().HD, c.ratio * 0.5, 1e-6) << c.type;
    // The first table stays; the second moves its abscissa x2 (where it gives y) to 0.
    EXPECT_EQ(v.comp().VLOTB.X(1), 0.0);
    EXPECT_EQ(v.comp().VLOTB.X(2), 1.0);
    EXPECT_DOUBLE_EQ(v.comp().VLCTB.X(1), -c.x2);
    EXPECT_DOUBLE_EQ(v.comp().VLCTB.X(2), 2.0 - c.x2);
    EXPECT_EQ(v.face().VL(2), 1.0) << "an open face keeps its velocities";
    EXPECT_EQ(v.comp().FACES(1).FA, 0.2) << "only the valve face";
  }
}

TEST(Vlvex, RateModeWalksAndShiftsTheFirstTable) {
  Valve v(1);
  CPTEL_T& c = v.comp();
  c.NVRFTB = 2;
  set_rows(c.VRFTB, {{0.0, 1.0}, {1.0, 3.0}});  // factor 2 at the signal's current value 0.5
  c.NVLOTB = 2;
  set_rows(c.VLOTB, {{-1.0, 0.0}, {1.0, 1.0}});
  v.signal(2, 7.0, 0.3, 0.5);
  ASSERT_EQ(v.run(), 0);
  // x = (0.5 - 0.3) * 2 = 0.4: y = 0.7, and the table's origin moves to x.
  EXPECT_NEAR(c.AVFRAC(), 0.7, 1e-12);
  EXPECT_NEAR(c.VLOTB.X(1), -1.4, 1e-12);
  EXPECT_NEAR(c.VLOTB.X(2), 0.6, 1e-12);
  // An unchanged signal: x = 0, the value at the new origin, no further shift.
  v.signal(2, 7.0, 0.5, 0.5);
  ASSERT_EQ(v.run(), 0);
  EXPECT_NEAR(c.AVFRAC(), 0.7, 1e-12);
  EXPECT_NEAR(c.VLOTB.X(1), -1.4, 1e-12);
  EXPECT_NEAR(c.VLOTB.X(2), 0.6, 1e-12);

  // A step beyond an extrapolating first table (negative count): x = 1.5 * 2 = 3 gives
  // y = 2, held at fully open; the shift stops at the table's last abscissa, row |n|.
  c.NVLOTB = -2;
  set_rows(c.VLOTB, {{-1.0, 0.0}, {1.0, 1.0}});
  v.signal(2, 7.0, 0.0, 1.5);
  c.NVRFTB = 1;
  set_rows(c.VRFTB, {{0.0, 2.0}});  // one row: factor 2 everywhere
  ASSERT_EQ(v.run(), 0);
  EXPECT_EQ(c.AVFRAC(), 1.0) << "extrapolated 2.0, held at fully open";
  EXPECT_NEAR(c.VLOTB.X(1), -2.0, 1e-12);
  EXPECT_NEAR(c.VLOTB.X(2), 0.0, 1e-12);
  EXPECT_NEAR(v.face().FA, 0.2, 1e-15);
}

TEST(Vlvex, SecondTableInversePosition) {
  struct Case {
    Rows rows;
    int32_t n;
    double y;     // the first table's output (its abscissa = signal)
    double x2;    // the abscissa subtracted
    const char* why;
  };
  const Case cases[] = {
      {{{0, 0}, {1, 0.4}, {2, 1.0}}, 3, 0.7, 1.5, "rising: interpolated in the segment reaching y"},
      {{{0, 1.0}, {1, 0.4}, {2, 0.0}}, 3, 0.7, 0.5, "falling: searched from the last row down"},
      {{{0, 0.2}, {1, 0.4}}, 2, 0.1, 0.0, "below the start: the start"},
      {{{0, 0.0}, {1, 0.4}}, 2, 0.9, 1.0, "above every row: the far end"},
      {{{3, 0.9}}, 1, 0.5, 3.0, "one row"},
  };
  for (const Case& c : cases) {
    Valve v(1);
    v.signal(2, 7.0, 0.0, c.y);
    v.comp().NVLCTB = c.n;
    set_rows(v.comp().VLCTB, c.rows);
    ASSERT_EQ(v.run(), 0) << c.why;
    int32_t k = 0;
    for (const auto& [x, y] : c.rows) {
      ++k;
      EXPECT_NEAR(v.comp().VLCTB.X(k), x - c.x2, 1e-12) << c.why << ", row " << k;
      EXPECT_EQ(v.comp().VLCTB.Y(k), y);
    }
  }
}

TEST(Vlvex, ClosedFaceGuard) {
  // Types outside 1..4 read no table: only the guard acts, on a face closed on entry.
  for (const int32_t type : {0, 5}) {
    Valve v(type, true);
    v.comp().NVLOTB = 0;  // would be an error if it were read
    v.face().FA = 0.0;
    ASSERT_EQ(v.run(), 0) << type;
    EXPECT_EQ(v.face().FA, 0.0);
    EXPECT_EQ(v.face().VL(2), 1.0e-10);
    EXPECT_EQ(v.face().VV(2), 1.0e-10);
    EXPECT_EQ(v.face().PHASE3->VW(2), 1.0e-10);
  }
  // Closed on entry, opened by its table: still the tiny velocities in this call.
  Valve v(1);
  v.face().FA = 0.0;
  ASSERT_EQ(v.run(), 0);
  EXPECT_GT(v.face().FA, 0.0);
  EXPECT_EQ(v.face().VL(2), 1.0e-10);
  EXPECT_EQ(v.face().VV(2), 1.0e-10);
  // Open on entry, closed by its table.
  Valve w(1);
  w.signal(2, 7.0, 0.0, -1.0);
  ASSERT_EQ(w.run(), 0);
  EXPECT_EQ(w.face().FA, 0.0);
  EXPECT_EQ(w.face().HD, 1.0e-10);
  EXPECT_EQ(w.face().VV(2), 1.0e-10);
}

TEST(Vlvex, ErrorsLeaveTheFaceAlone) {
  struct Case {
    int32_t code;
    const char* text;
    void (*setup)(Valve&);
  };
  const Case cases[] = {
      {78, "VLVEX : VALVE TABLE SIGNAL VARIABLE NOT FOUND", [](Valve& v) { v.comp().IVSIG = 8; }},
      {78, "VLVEX : VALVE TABLE SIGNAL VARIABLE NOT FOUND", [](Valve& v) { v.gen.CNTL(2) = 1.0; }},
      {80, "VLVEX : FIRST VALVE TABLE LOOKUP ERROR", [](Valve& v) { v.comp().NVLOTB = 0; }},
      {71, "VLVEX : INVALID VALVE LOCATION", [](Valve& v) { v.comp().IVLOC() = 5; }},
      {71, "VLVEX : INVALID VALVE LOCATION", [](Valve& v) { v.comp().IVLOC() = 0; }},
  };
  for (const Case& c : cases) {
    Valve v(2);
    c.setup(v);
    v.face().FA = 0.0;  // closed: the guard would act if it were reached
    EXPECT_EQ(v.run(), c.code) << c.text;
    EXPECT_TRUE(v.reported(c.text)) << c.text;
    EXPECT_EQ(v.face().FA, 0.0);
    EXPECT_EQ(v.face().VL(2), 1.0) << "guard skipped";
  }
  // The first code of the call stays.
  Valve v(1);
  v.comp().NVLOTB = 0;
  status::clear();
  status::raise(78);
  VLVEX(v.gen, v.cpt, v.glb);
  EXPECT_EQ(status::code(), 78);
}

}  // namespace
}  // namespace vtd::components
