// Stabiliser elimination, the junction solve and the back-substitution of the junction
// solution, against dense solves of the same transport equations over the whole line.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine.h"
#include "post/ends.h"
#include "post/junction_solve.h"
#include "post/stab_back.h"
#include "post/stab_elim.h"
#include "post/post_harness.h"
#include "support/message_capture.h"

namespace vtd::test {
namespace {

/// Dense solve with partial pivoting (reference only).
std::vector<double> dense_solve(std::vector<std::vector<double>> a, std::vector<double> b) {
  const std::size_t n = b.size();
  for (std::size_t k = 0; k < n; ++k) {
    std::size_t piv = k;
    for (std::size_t i = k + 1; i < n; ++i)
      if (std::abs(a[i][k]) > std::abs(a[piv][k])) piv = i;
    std::swap(a[k], a[piv]);
    std::swap(b[k], b[piv]);
    for (std::size_t i = k + 1; i < n; ++i) {
      const double m = a[i][k] / a[k][k];
      for (std::size_t j = k; j < n; ++j) a[i][j] -= m * a[k][j];
      b[i] -= m * b[k];
    }
  }
  std::vector<double> x(n);
  for (std::size_t i = n; i-- > 0;) {
    double s = b[i];
    for (std::size_t j = i + 1; j < n; ++j) s -= a[i][j] * x[j];
    x[i] = s / a[i][i];
  }
  return x;
}

struct ChainCell {
  int32_t comp;
  int32_t cell;
};

/// A line of pipes between a FILL and a BREAK: every cell of the line in flow order, the
/// components in solution order with their end flags and junction indices.
struct Line : PostFrame {
  MessageCapture capture;
  std::vector<ChainCell> chain;
  double dt = 0.5;
  /// The cells' densities here do not answer to the pressure: a transport that leaves a
  /// cell's volumes apart from its fractions leaves a state the recovery refuses (the
  /// attempt fails). A test whose transport does so says it; any other failure still counts.
  bool volumes_apart = false;

  Line() {
    engine().reset();
  }
  ~Line() { engine().reset(); }

  /// Builds FILL - PIPE(n) - BREAK as the only system, the pipe's ends on the two boundary
  /// columns (left inflow side first), at the line's step; returns the pipe's component
  /// index. The cells are not yet in the chain: a test adds them with the state it gives.
  int32_t between_boundaries(int32_t n) {
    NetworkFixture net;
    const int32_t f = net.fill(1), a = net.pipe(n), k = net.brk();
    net.chain({f, a, k});
    net.build(*rec);
    capture.bind(rec->GLB);
    GEN_T& gen = rec->GEN;
    comp(a).JCOL = {{1, 2, 0}};
    comp(a).IENDP = {{0, 2}};
    gen.VSI(1) = gen.VSI(2) = 1.0;
    gen.SYSNJ(1) = 0;
    rec->GLB.DELT = dt;
    return a;
  }

  CPTFACE_T& left_face(std::size_t g) { return comp(chain[g].comp).FACES(chain[g].cell); }
  CPTFACE_T& right_face(std::size_t g) { return comp(chain[g].comp).FACES(chain[g].cell + 1); }
  CPTCELL_T& cell(std::size_t g) { return comp(chain[g].comp).CELLS(chain[g].cell); }

  /// A varied state: flow both ways, old densities apart from the new state's.
  void fill_state() {
    rec->GLB.DELT = dt;
    for (std::size_t g = 0; g < chain.size(); ++g) {
      const double x = static_cast<double>(g + 1);
      CPTCELL_T& c = cell(g);
      set_cell_state(c, 0.3 + 0.05 * x, 40.0 + x, 800.0 - 3.0 * x, 2e5 + 1e3 * x, 1e5 + 500.0 * x);
      c.VOL = 0.3 + 0.01 * x;
      c.ARV(1) *= 1.0 + 0.05 * std::sin(x);
      c.AREV(1) *= 1.0 + 0.04 * std::cos(x);
      c.ARL(1) *= 1.0 + 0.03 * std::sin(2.0 * x);
      c.AREL(1) *= 1.0 - 0.02 * std::cos(3.0 * x);
      c.GAM = 1e-3 * std::sin(1.7 * x);   // interphase transfer of the step
      c.RHS = 0.25 * (1.0 + std::cos(x));  // outflow implicitness of the hydraulic passes
    }
    // Faces 0 .. G of the line; a junction face is the same face in both components.
    for (std::size_t f = 0; f <= chain.size(); ++f) {
      const double x = static_cast<double>(f);
      const double vv = 3.0 * std::cos(1.3 * x + 0.2), vl = 0.8 * std::sin(0.7 * x + 0.3), fa = 0.03 + 0.001 * x;
      auto set = [&](CPTFACE_T& face) {
        face.VV(2) = vv;
        face.VL(2) = vl;
        face.FA = fa;
        face.IUPV(2) = vv >= 0.0 ? 0 : 1;
        face.IUPL(2) = vl >= 0.0 ? 0 : 1;
      };
      if (f < chain.size()) set(left_face(f));
      if (f > 0) set(right_face(f - 1));
    }
  }

  /// Dense reference of one quantity (phase 1 gas, 2 liquid; e 1 mass, 2 energy). What
  /// crosses a face is q ((1 - w) Y0_donor + w Y_donor), w the donor cell's outflow
  /// implicitness (RHS); a boundary donor gives its old density. Mass is carried from the
  /// old densities; energy starts from the new state's and takes back the flux the
  /// hydraulic passes used: a donor cell's outflow at its old density moved towards the
  /// new state by its weight, credited to the receiver at the old density.
  std::vector<double> dense(int32_t p, int32_t e) {
    const std::size_t n = chain.size();
    std::vector<std::vector<double>> a(n, std::vector<double>(n, 0.0));
    std::vector<double> b(n, 0.0);
    auto old = [&](std::size_t g) {
      const CPTCELL_T& c = cell(g);
      return p == 1 ? (e == 1 ? c.ARV(1) : c.AREV(1)) : (e == 1 ? c.ARL(1) : c.AREL(1));
    };
    auto basic = [&](std::size_t g) {
      const CPTCELL_T& c = cell(g);
      return p == 1 ? c.ALP(2) * c.ROV(2) * (e == 1 ? 1.0 : c.UV(2))
                    : (1.0 - c.ALP(2)) * c.ROL(2) * (e == 1 ? 1.0 : c.UL(2));
    };
    const double y_in_left = boundary_old[0][p - 1], y_in_right = boundary_old[1][p - 1];
    for (std::size_t g = 0; g < n; ++g) {
      const CPTCELL_T& c = cell(g);
      a[g][g] += c.VOL;
      b[g] += e == 1 ? c.VOL * old(g) + (p == 1 ? c.GAM : -c.GAM) : c.VOL * basic(g);
    }
    // Face k lies between cells k - 1 and k of the line (k = 0 and n: the boundaries).
    for (std::size_t k = 0; k <= n; ++k) {
      const CPTFACE_T& f = k < n ? left_face(k) : right_face(n - 1);
      const double q = (p == 1 ? f.VV(2) : f.VL(2)) * f.FA * dt;
      const bool from_left = (p == 1 ? f.IUPV(2) : f.IUPL(2)) == 0;
      const long donor = from_left ? static_cast<long>(k) - 1 : static_cast<long>(k);
      const long up = static_cast<long>(k) - 1, down = static_cast<long>(k);  // q > 0 from up to down
      const bool boundary = donor < 0 || donor >= static_cast<long>(n);
      auto add = [&](long row, double sign) {  // sign +1: the flux leaves row's cell
        if (row < 0 || row >= static_cast<long>(n)) return;
        if (boundary) {
          if (e == 1) b[row] -= sign * q * (k == 0 ? y_in_left : y_in_right);
          return;  // energy: the known inflow is the hydraulic one
        }
        const double w = cell(donor).RHS;
        a[row][donor] += sign * q * w;
        b[row] -= sign * q * (1.0 - w) * old(donor);
        if (e == 2) b[row] += sign * q * (row == donor ? old(donor) + w * (basic(donor) - old(donor)) : old(donor));
      };
      add(up, 1.0);
      add(down, -1.0);
    }
    return dense_solve(a, b);
  }

  /// The old mass densities (gas, liquid) the line's two end records hold before the run.
  double boundary_old[2][2] = {};

  /// Pass 1 over the components in ORDER, the junction solve, pass 2's back-substitution.
  void run() {
    GEN_T& gen = rec->GEN;
    for (int side = 0; side < 2; ++side) {
      const CPTEL_T& c = comp(side == 0 ? chain.front().comp : chain.back().comp);
      const END_STATE es = end_state_column(gen, c.JCOL(side == 0 ? 1 : 2));
      boundary_old[side][0] = es(bd_row::ARV_OLD);
      boundary_old[side][1] = es(bd_row::ARL_OLD);
    }
    const int32_t nsys = gen.SYSFIRST(2) - 1;
    int32_t pos = 0;
    for (int32_t q = 1; q <= nsys; ++q) {
      const int32_t n = gen.ORDER(q);
      CPTEL_T& c = comp(n);
      if (post::is_boundary(c)) continue;
      current(n, ++pos);
      post::STAB_ELIM(cx, end_state_column(gen, c.JCOL(1)), end_state_column(gen, c.JCOL(2)), 1.0, 1.0, c.NCELL,
                      c.IENDP(1), c.IENDP(2));
      ASSERT_EQ(failed, 0);
      ASSERT_EQ(status::code(), 0);
    }
    const int32_t nj = gen.SYSNJ(1);
    if (nj > 0) {
      ASSERT_TRUE(post::JUNCTION_SOLVE(cx, 1, 1, nj));
    }
    pos = 0;
    for (int32_t q = 1; q <= nsys; ++q) {
      const int32_t n = gen.ORDER(q);
      CPTEL_T& c = comp(n);
      if (post::is_boundary(c)) continue;
      current(n, ++pos);
      ASSERT_TRUE(post::FILL_END_WORDS(cx, c.IENDP(1), c.IENDP(2), 0, nullptr, nullptr));
      post::STAB_BACK_2P(cx, c.NCELL);
      if (volumes_apart && failed != 0) {
        ASSERT_GE(capture.count_containing("CELL STATE DOES NOT HOLD ITS MASSES"), 1);
        failed = 0;
      }
      ASSERT_EQ(failed, 0);
    }
  }

  void expect_dense() {
    for (int32_t p = 1; p <= 2; ++p)
      for (int32_t e = 1; e <= 2; ++e) {
        const std::vector<double> y = dense(p, e);
        for (std::size_t g = 0; g < chain.size(); ++g) {
          const CPTCELL_T& c = cell(g);
          const double got = p == 1 ? (e == 1 ? c.ARV(2) : c.AREV(2)) : (e == 1 ? c.ARL(2) : c.AREL(2));
          EXPECT_NEAR(got, y[g], 1e-12 * std::abs(y[g])) << "phase " << p << " quantity " << e << " cell " << g;
        }
      }
  }
};

void set_iou(GEN_T& gen, int32_t col, int32_t l, int32_t r) {
  gen.IOU(1, col) = l;
  gen.IOU(2, col) = r;
  gen.IOU(3, col) = 0;
}

/// The column of a junction as its non-owner wrote it last: its end cell's old densities.
void column_from(GEN_T& gen, int32_t col, const CPTEL_T& writer, int32_t cell) {
  END_STATE es = end_state_column(gen, col);
  const CPTCELL_T& c = writer.CELLS(cell);
  es(bd_row::ARV_OLD) = c.ARV(1);
  es(bd_row::ARL_OLD) = c.ARL(1);
  es(bd_row::AREV_OLD) = c.AREV(1);
  es(bd_row::AREL_OLD) = c.AREL(1);
  es(bd_row::THETA) = c.RHS;
  es(bd_row::OWNER) = writer.NUMCMP;
  es(bd_row::SIGN) = 1.0;
}

TEST(StabiliserElimination, TwoPipesAtOneJunctionEqualTheDenseLine) {
  Line line;
  NetworkFixture net;
  const int32_t f = net.fill(1), a = net.pipe(3), b = net.pipe(3), k = net.brk();
  net.chain({f, a, b, k});
  net.build(*line.rec);
  line.capture.bind(line.rec->GLB);
  GEN_T& gen = line.rec->GEN;
  line.comp(a).JCOL = {{1, 2, 0}};
  line.comp(b).JCOL = {{2, 3, 0}};
  line.comp(a).IENDP = {{0, 1}};
  line.comp(b).IENDP = {{-1, 2}};
  for (int32_t j = 1; j <= 3; ++j) gen.VSI(j) = 1.0;
  gen.SYSNJ(1) = 1;
  set_iou(gen, 1, 0, 1);
  set_iou(gen, 2, 1, 0);
  for (int32_t i = 1; i <= 3; ++i) line.chain.push_back({a, i});
  for (int32_t i = 1; i <= 3; ++i) line.chain.push_back({b, i});
  line.fill_state();
  column_from(gen, 2, line.comp(b), 1);
  line.run();
  line.expect_dense();
  // The junction cell is the owner's end cell and took the junction solution.
  EXPECT_EQ(line.comp(a).CELLS(3).ARV(2), gen.DRV(1));
}

TEST(StabiliserElimination, OneCellOwningBothEndsIsOneRowOfTheSystem) {
  Line line;
  NetworkFixture net;
  const int32_t m = net.pipe(1), a = net.pipe(3), b = net.pipe(3), f = net.fill(1), k = net.brk();
  net.join(f, End::RIGHT, a, End::LEFT);
  net.join(a, End::RIGHT, m, End::LEFT);
  net.join(m, End::RIGHT, b, End::LEFT);
  net.join(b, End::RIGHT, k, End::LEFT);
  net.build(*line.rec);
  line.capture.bind(line.rec->GLB);
  GEN_T& gen = line.rec->GEN;
  line.comp(a).JCOL = {{1, 2, 0}};
  line.comp(m).JCOL = {{2, 3, 0}};
  line.comp(b).JCOL = {{3, 4, 0}};
  line.comp(m).IENDP = {{1, 1}};
  line.comp(a).IENDP = {{0, -1}};
  line.comp(b).IENDP = {{-1, 2}};
  for (int32_t j = 1; j <= 4; ++j) gen.VSI(j) = 1.0;
  ASSERT_EQ(gen.AOL.rows(), 2);
  gen.SYSNJ(1) = 2;
  set_iou(gen, 1, 1, 2);  // ORDER: m, a, b
  set_iou(gen, 2, 0, 1);
  set_iou(gen, 3, 2, 0);
  for (int32_t i = 1; i <= 3; ++i) line.chain.push_back({a, i});
  line.chain.push_back({m, 1});
  for (int32_t i = 1; i <= 3; ++i) line.chain.push_back({b, i});
  line.fill_state();
  column_from(gen, 2, line.comp(a), 3);
  column_from(gen, 3, line.comp(b), 1);
  line.run();
  line.expect_dense();
  EXPECT_EQ(gen.DRV(2), gen.DRV(1));  // x_kR = x_kL
  EXPECT_EQ(gen.DREL(2), gen.DREL(1));
}

TEST(StabiliserElimination, PipeBetweenBoundariesIsSolvedByTheSweepsAlone) {
  Line line;
  const int32_t a = line.between_boundaries(4);
  GEN_T& gen = line.rec->GEN;
  for (int32_t i = 1; i <= 4; ++i) line.chain.push_back({a, i});
  line.fill_state();
  END_STATE inlet = end_state_column(gen, 1), outlet = end_state_column(gen, 2);
  inlet(bd_row::ARV_OLD) = 33.0;
  inlet(bd_row::ARL_OLD) = 444.0;
  outlet(bd_row::ARV_OLD) = 11.0;
  outlet(bd_row::ARL_OLD) = 222.0;
  line.run();
  line.expect_dense();
  // Boundary inflow rates: only where the boundary is the donor.
  const CPTFACE_T& f1 = line.comp(a).FACES(1);
  const CPTFACE_T& f5 = line.comp(a).FACES(5);
  CURCOMP_T& cur = line.rec->CURCOMP;
  EXPECT_DOUBLE_EQ(cur.BINVL(), f1.IUPV(2) == 0 ? f1.FA * f1.VV(2) * 33.0 : 0.0);
  EXPECT_DOUBLE_EQ(cur.BINLL(), f1.IUPL(2) == 0 ? f1.FA * f1.VL(2) * 444.0 : 0.0);
  EXPECT_DOUBLE_EQ(cur.BINVR(), f5.IUPV(2) != 0 ? f5.FA * f5.VV(2) * 11.0 : 0.0);
  EXPECT_DOUBLE_EQ(cur.BINLR(), f5.IUPL(2) != 0 ? f5.FA * f5.VL(2) * 222.0 : 0.0);
}

TEST(StabiliserElimination, MassesFitTheStateTheHydraulicPassesSolved) {
  // A liquid front moving into gas, at a face Courant number of 0.8 for the gas: cells 3
  // and 4 give up most of their gas in the step. The hydraulic passes solve the new state
  // with each donor's outflow at its old density moved towards the new one by its weight
  // theta; here that state is built by the same rule, cell after cell downstream. The
  // stabiliser's masses must be that state's, so that they fit in the cells at the solved
  // pressure. Carried implicitly while the state was solved with old-density outflow
  // (theta 0), the gas of cell 3 would come out 79 % above what the state holds, a
  // gap the next step can only close by compressing the gas in place.
  const double weights[] = {0.0, 0.5, 1.0};
  for (const double theta : weights) {
    SCOPED_TRACE("outflow weight " + std::to_string(theta));
    Line line;
    const int32_t a = line.between_boundaries(4);
    GEN_T& gen = line.rec->GEN;
    CPTEL_T& pipe = line.comp(a);
    const double vol = 0.3, fa = 0.03;
    const double courant[2] = {0.8, 0.2};  // gas, liquid: q / VOL at every face
    const double old_in[2] = {8.0, 700.0};
    const double old_cells[2][4] = {{8.0, 8.0, 40.0, 40.0}, {700.0, 700.0, 100.0, 100.0}};
    for (CPTFACE_T& face : pipe.FACES) {
      face.FA = fa;
      face.VV(2) = courant[0] * vol / (fa * line.dt);
      face.VL(2) = courant[1] * vol / (fa * line.dt);
      face.IUPV(2) = face.IUPL(2) = 0;
    }
    END_STATE inlet = end_state_column(gen, 1);
    inlet(bd_row::ARV_OLD) = old_in[0];
    inlet(bd_row::ARL_OLD) = old_in[1];
    double state[2][4];
    for (int32_t p = 0; p < 2; ++p) {
      double upstream = courant[p] * old_in[p];  // what enters cell 1, per VOL
      for (int32_t j = 0; j < 4; ++j) {
        const double y0 = old_cells[p][j], c = courant[p];
        // VOL B = VOL y0 + inflow - c VOL ((1 - theta) y0 + theta B)
        state[p][j] = (y0 + upstream - c * (1.0 - theta) * y0) / (1.0 + c * theta);
        upstream = c * ((1.0 - theta) * y0 + theta * state[p][j]);
      }
    }
    for (int32_t j = 1; j <= 4; ++j) {
      CPTCELL_T& c = pipe.CELLS(j);
      const double alp = state[0][j - 1] / 50.0;
      set_cell_state(c, alp, 50.0, state[1][j - 1] / (1.0 - alp), 2e5, 1e5);
      c.VOL = vol;
      c.GAM = 0.0;
      c.RHS = theta;
      c.ARV(1) = old_cells[0][j - 1];
      c.ARL(1) = old_cells[1][j - 1];
      line.chain.push_back({a, j});
    }
    line.run();
    for (int32_t j = 1; j <= 4; ++j) {
      const CPTCELL_T& c = pipe.CELLS(j);
      EXPECT_NEAR(c.ARV(2), state[0][j - 1], 1e-12 * state[0][j - 1]) << "gas, cell " << j;
      EXPECT_NEAR(c.ARL(2), state[1][j - 1], 1e-12 * state[1][j - 1]) << "liquid, cell " << j;
      EXPECT_NEAR(c.ARV(2) / c.ROV(2) + c.ARL(2) / c.ROL(2), 1.0, 1e-12) << "volume of cell " << j;
    }
  }
}

TEST(StabiliserElimination, ACellDrawnFromBothSidesGivesWhatItHasAndNoMore) {
  // The middle cell of three is the donor of both its faces, each drawing 0.7 of its
  // volume in the step, while the hydraulic passes left it at theta 0: at its old density
  // it would hand out 1.4 times its gas and keep a negative mass, which the recovery could
  // only take out of the liquid. Its outflow weight rises just enough that it empties: it
  // keeps nothing, its neighbours receive half its old gas each, and the end cells, with
  // their small outflows to the boundaries at the old density, stay as the rule gives.
  Line line;
  const int32_t a = line.between_boundaries(3);
  CPTEL_T& pipe = line.comp(a);
  const double vol = 0.3, fa = 0.03, old_gas[3] = {10.0, 20.0, 30.0};
  const double courant[4] = {-0.1, -0.7, 0.7, 0.1};  // faces 1 to 4, q / VOL
  for (int32_t i = 1; i <= 4; ++i) {
    CPTFACE_T& face = pipe.FACES(i);
    face.FA = fa;
    face.VV(2) = courant[i - 1] * vol / (fa * line.dt);
    face.VL(2) = 0.0;
    face.IUPV(2) = courant[i - 1] > 0.0 ? 0 : 1;
    face.IUPL(2) = 0;
  }
  for (int32_t j = 1; j <= 3; ++j) {
    CPTCELL_T& c = pipe.CELLS(j);
    set_cell_state(c, 0.4, 50.0, 800.0, 2e5, 1e5);
    c.VOL = vol;
    c.GAM = 0.0;
    c.RHS = 0.0;
    c.ARV(1) = old_gas[j - 1];
    line.chain.push_back({a, j});
  }
  line.volumes_apart = true;  // the liquid stays while the gas leaves cell 2 empty
  line.run();
  // Cell 2: VOL Y2 (1 + 1.4 w) = VOL y2 (1 - 1.4 (1 - w)) = 0 with w = 1 - 1 / 1.4.
  EXPECT_NEAR(pipe.CELLS(2).ARV(2), 0.0, 1e-12 * old_gas[1]);
  // Cells 1 and 3 keep 0.9 of their own and receive half of cell 2's.
  EXPECT_NEAR(pipe.CELLS(1).ARV(2), 0.9 * old_gas[0] + 0.5 * old_gas[1], 1e-12 * old_gas[1]);
  EXPECT_NEAR(pipe.CELLS(3).ARV(2), 0.9 * old_gas[2] + 0.5 * old_gas[1], 1e-12 * old_gas[1]);
  for (int32_t j = 1; j <= 3; ++j) EXPECT_GE(pipe.CELLS(j).ARV(2), 0.0) << "cell " << j;
}

/// A three-row system per phase: identity matrices with a right-hand side 1, 2, 3.
struct Rows : PostFrame {
  MessageCapture capture;
  Rows() {
    engine().reset();
    NetworkFixture net;
    const int32_t a = net.pipe(1), b = net.pipe(1), c = net.pipe(1), d = net.pipe(1);
    net.chain({a, b, c, d});
    net.build(*rec);
    capture.bind(rec->GLB);
    GEN_T& g = rec->GEN;
    for (int32_t i = 1; i <= 3; ++i) {
      g.AOV(i, i) = g.AOL(i, i) = 2.0;
      g.DRV(i) = g.DRL(i) = i;
      g.DREV(i) = g.DREL(i) = 10.0 * i;
    }
  }
  ~Rows() { engine().reset(); }
};

TEST(JunctionSolve, MarkedRowsMergeIntoTheirRow) {
  struct Case {
    double marker2, marker3;
    double x1, x2, x3;
  };
  const Case cases[] = {
      {1.01e30, 0.0, 0.75, 0.75, 1.5},      // row 2 into row 1: 2 x1 + 2 x2 = 1 + 2, x2 = x1
      {9.9e29, 0.0, 0.5, 1.0, 1.5},         // below the marker: unchanged
      {1.01e30, 1.01e30, 1.0, 1.0, 1.0},    // two rows into row 1
      {3.01e30, 0.0, 0.5, 1.25, 1.25},      // row 2 into row 3
  };
  for (const Case& k : cases) {
    Rows r;
    GEN_T& g = r.rec->GEN;
    ASSERT_EQ(g.AOL.cols(), 4);
    g.AOL(2, 4) = k.marker2;
    g.AOL(3, 4) = k.marker3;
    ASSERT_TRUE(post::JUNCTION_SOLVE(r.cx, 1, 1, 3));
    EXPECT_EQ(r.failed, 0);
    EXPECT_DOUBLE_EQ(g.DRV(1), k.x1);
    EXPECT_DOUBLE_EQ(g.DRL(2), k.x2);
    EXPECT_DOUBLE_EQ(g.DREV(3), 10.0 * k.x3);
  }
}

TEST(JunctionSolve, BadMarkersSingularAndNonFiniteSystemsFailTheAttempt) {
  struct Case {
    const char* what;
    void (*spoil)(GEN_T&);
  };
  const Case cases[] = {
      {"itself", [](GEN_T& g) { g.AOL(1, 4) = 1.01e30; }},
      {"outside", [](GEN_T& g) { g.AOL(2, 4) = 7.01e30; }},
      {"singular", [](GEN_T& g) { g.AOL(2, 2) = 0.0; }},
      {"non-finite", [](GEN_T& g) { g.DREV(3) = std::nan(""); }},
  };
  for (const Case& k : cases) {
    Rows r;
    k.spoil(r.rec->GEN);
    EXPECT_FALSE(post::JUNCTION_SOLVE(r.cx, 1, 1, 3)) << k.what;
    EXPECT_EQ(r.failed, 1) << k.what;
    EXPECT_EQ(status::code(), 0) << k.what;
    EXPECT_EQ(r.capture.count_containing("SYSTEM 1"), 1) << k.what;
  }
}

TEST(JunctionSolve, PivotVectorAllocationFailureIs88) {
  Rows r;
  engine().FAULTS.ALLOCATION = post::IAOL_ALLOCATION;
  EXPECT_FALSE(post::JUNCTION_SOLVE(r.cx, 1, 1, 3));
  EXPECT_EQ(status::code(), 88);
  EXPECT_EQ(r.capture.count_containing("IAOL allocation error"), 1);
}

}  // namespace
}  // namespace vtd::test

namespace vtd::test {
namespace {

/// A TEE whose main line runs FILL - TEE - PIPE - BREAK and whose side feeds a second
/// pipe: two junction equations. The TEE's flags and junction indices are set per case.
struct TeeFrame : PostFrame {
  MessageCapture capture;
  int32_t t = 0;
  TeeFrame(int32_t l, int32_t r, int32_t s, int32_t jl, int32_t jr, int32_t js) {
    engine().reset();
    NetworkFixture net;
    const int32_t f = net.fill(1);
    t = net.tee();
    const int32_t p1 = net.pipe(2), p2 = net.pipe(2), b1 = net.brk(), b2 = net.brk();
    net.chain({f, t, p1, b1});
    net.join(t, End::SIDE, p2, End::LEFT);
    net.join(p2, End::RIGHT, b2, End::LEFT);
    net.build(*rec);
    capture.bind(rec->GLB);
    GEN_T& gen = rec->GEN;
    EXPECT_EQ(gen.AOV.rows(), 2);
    for (int32_t j = 1; j <= 5; ++j) gen.VSI(j) = 1.0;
    gen.SYSNJ(1) = 2;
    gen.IOU(1, 1) = jl;
    gen.IOU(2, 1) = jr;
    gen.IOU(3, 1) = js;
    CPTEL_T& c = comp(t);
    c.JCOL = {{1, 2, 4}};
    c.IENDT = {{l, r, s}};
    rec->GLB.DELT = 0.5;
    set_cell_state(c.CELLS(1), 0.4, 50.0, 800.0, 2e5, 1e5);
    current(t, 1);
    rec->CURCOMP.JFSIDE() = 3;
  }
  ~TeeFrame() { engine().reset(); }
  void eliminate() {
    CPTEL_T& c = comp(t);
    post::STAB_ELIM(cx, end_state_column(rec->GEN, 1), end_state_column(rec->GEN, 2), 1.0, 1.0, c.NCMAIN(),
                    c.IENDT(1), c.IENDT(2));
  }
};

TEST(StabiliserElimination, TeeSideFaceCarriesFlowBothWays) {
  // The side face is the tee cell's third face, positive out of the cell. Flow out through
  // it leaves with the cell's new density weighted by the cell's outflow implicitness (the
  // diagonal), flow in arrives with the side neighbour's new density weighted by the
  // neighbour's (the coupling to the side row): a merging branch delivers what its end
  // cell gives up. Each case moves the swept volume q = |v| FA DELT of the face.
  struct Case {
    const char* name;
    double vv;
    int32_t donor;       // IUPV: 0 the tee cell, 1 the side neighbour
    double diagonal;     // expected AOV(row, row) gain, in units of q times the cell's weight
    double coupling;     // expected AOV(row, kS), in units of q times the neighbour's weight
  };
  const double own_weight = 0.6, side_weight = 0.3;
  const Case cases[] = {
      {"inflow from the side neighbour", -2.0, 1, 0.0, -1.0},
      {"outflow from the tee cell", 2.0, 0, 1.0, 0.0},
      {"outflow, the side neighbour donor", 2.0, 1, 0.0, 1.0},
      {"inflow, the tee cell donor", -2.0, 0, -1.0, 0.0},
  };
  double diag_still = 0.0;
  {
    TeeFrame tee(1, 2, -1, 1, 0, 2);
    tee.comp(tee.t).FACES(3).VV(2) = 0.0;
    tee.comp(tee.t).CELLS(1).RHS = own_weight;  // the main faces weigh the same
    tee.eliminate();
    ASSERT_EQ(status::code(), 0);
    diag_still = tee.rec->GEN.AOV(1, 1);
    EXPECT_EQ(tee.rec->GEN.AOV(1, 2), 0.0);
  }
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TeeFrame tee(1, 2, -1, 1, 0, 2);
    CPTFACE_T& side = tee.comp(tee.t).FACES(3);
    side.VV(2) = k.vv;
    side.IUPV(2) = k.donor;
    tee.comp(tee.t).CELLS(1).RHS = own_weight;
    end_state_column(tee.rec->GEN, 4)(bd_row::THETA) = side_weight;
    const double q = std::abs(k.vv) * side.FA * tee.rec->GLB.DELT;
    ASSERT_GT(q, 0.0);
    tee.eliminate();
    ASSERT_EQ(status::code(), 0);
    const GEN_T& g = tee.rec->GEN;
    EXPECT_NEAR(g.AOV(1, 1) - diag_still, k.diagonal * q * own_weight, 1e-12 * q);
    EXPECT_NEAR(g.AOV(1, 2), k.coupling * q * side_weight, 1e-12 * q);
  }
}

TEST(StabiliserElimination, TeeEndAtABoundaryKeepsWhatTheBoundaryBroughtIn) {
  // A main end of the tee at an inlet or outlet has no junction cell: what flows in there
  // is a known inflow of the boundary's old mass, and the energy it brings is already in
  // the new state's. An old inflow term taken back out of the energy would remove the
  // inlet's internal energy at every step while the flow work stayed (and the cell would
  // heat without bound); for the mass it would empty the cell.
  struct Case {
    const char* name;
    bool left;  ///< the boundary is at the left end (else at the right end)
    double v;   ///< gas velocity through the boundary face
  };
  const Case cases[] = {
      {"inlet on the left end", true, 2.0},
      {"outlet on the left end", true, -2.0},
      {"inlet on the right end", false, -2.0},
      {"outlet on the right end", false, 2.0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The boundary end has no junction; the other main end is the tee's own row 1.
    TeeFrame tee(k.left ? 0 : 1, k.left ? 1 : 0, -1, k.left ? 0 : 1, k.left ? 1 : 0, 2);
    CPTEL_T& t = tee.comp(tee.t);
    CPTCELL_T& c = t.CELLS(1);
    c.ROV(2) = 55.0;  // the new state apart from the old one
    c.UV(2) = 2.5e5;
    c.RHS = 0.6;  // the cell's outflow leaves 0.6 at the new density, 0.4 at the old
    for (CPTFACE_T& face : t.FACES) face.VV(2) = face.VL(2) = 0.0;  // nothing else moves
    END_STATE boundary = end_state_column(tee.rec->GEN, k.left ? 1 : 2);
    boundary(bd_row::ARV_OLD) = 33.0;
    boundary(bd_row::AREV_OLD) = 33.0 * 1.5e5;
    CPTFACE_T& f = t.FACES(k.left ? 1 : 2);
    f.VV(2) = k.v;
    const bool inflow = k.left == (k.v > 0.0);
    f.IUPV(2) = k.v > 0.0 ? 0 : 1;
    tee.eliminate();
    ASSERT_EQ(status::code(), 0);
    const GEN_T& g = tee.rec->GEN;
    const double q = std::abs(k.v) * f.FA * tee.rec->GLB.DELT;
    const double out = inflow ? 0.0 : q;  // only the cell's own outflow has an unknown part
    const double basic = c.ALP(2) * c.ROV(2);
    ASSERT_GT(c.VOL, 0.0);
    EXPECT_DOUBLE_EQ(g.AOV(1, 1), c.VOL + 0.6 * out);
    // The mass starts from the cell's old mass; what the inlet brings is a known inflow,
    // and the old share of the cell's outflow a known outflow.
    EXPECT_DOUBLE_EQ(g.DRV(1), c.VOL * c.ARV(1) + (inflow ? q * 33.0 : -0.4 * out * c.ARV(1)));
    // The energy starts from the new state's, the hydraulic outflow taken back less its
    // old share.
    EXPECT_DOUBLE_EQ(g.DREV(1), c.VOL * basic * c.UV(2) + 0.6 * out * basic * c.UV(2));
  }
}

TEST(StabiliserElimination, TeeSideAtABoundaryKeepsWhatTheBoundaryBroughtIn) {
  // The side end at an inlet or outlet, as a main end at one: what leaves through the side
  // face is carried by the cell's mass as its outflow weight shares it between new (the
  // diagonal) and old, what enters is a known inflow of the boundary's old mass. Without
  // the side face in the cell's equation the separator's outlets would drain nothing in
  // the stabiliser while the hydraulic passes let flow go.
  struct Case {
    const char* name;
    int32_t flag;  ///< 0 a FILL, 2 a BREAK beyond the side end
    double v;      ///< gas velocity through the side face, out of the cell positive
  };
  const Case cases[] = {{"outlet on the side", 2, 2.0}, {"backflow from the side outlet", 2, -2.0},
                        {"inlet on the side", 0, -2.0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TeeFrame tee(1, -1, k.flag, 1, 2, 0);
    CPTEL_T& t = tee.comp(tee.t);
    CPTCELL_T& c = t.CELLS(1);
    c.ROV(2) = 55.0;
    c.UV(2) = 2.5e5;
    c.RHS = 0.6;
    for (CPTFACE_T& face : t.FACES) face.VV(2) = face.VL(2) = 0.0;
    END_STATE side = end_state_column(tee.rec->GEN, 4);
    side(bd_row::ARV_OLD) = 33.0;
    side(bd_row::AREV_OLD) = 33.0 * 1.5e5;
    CPTFACE_T& f = t.FACES(3);
    f.VV(2) = k.v;
    f.IUPV(2) = k.v > 0.0 ? 0 : 1;
    tee.eliminate();
    ASSERT_EQ(status::code(), 0);
    const GEN_T& g = tee.rec->GEN;
    const double q = std::abs(k.v) * f.FA * tee.rec->GLB.DELT;
    const bool inflow = k.v < 0.0;
    const double out = inflow ? 0.0 : q;
    ASSERT_GT(q, 0.0);
    const double e = c.ALP(2) * c.ROV(2) * c.UV(2);
    EXPECT_DOUBLE_EQ(g.AOV(1, 1), c.VOL + 0.6 * out);
    EXPECT_DOUBLE_EQ(g.DRV(1), c.VOL * c.ARV(1) + (inflow ? q * 33.0 : -0.4 * out * c.ARV(1)));
    EXPECT_DOUBLE_EQ(g.DREV(1), c.VOL * e + 0.6 * out * e);
  }
}

TEST(StabiliserElimination, TeePatternsWithoutARowDiagonalAreModelErrors) {
  // Every pattern with an owned main end has its equation in that end's row, the other
  // owned rows merged into it; a tee that owns only its side has none.
  struct Case {
    int32_t l, r, s;
    bool accepted;
  };
  const Case cases[] = {
      {-1, -1, 1, false}, {-1, -1, -1, false}, {0, 2, 1, false}, {1, 1, 1, true},  {1, 0, 1, true},
      {0, 1, 1, true},    {1, 1, 0, true},     {1, 1, 2, true},  {1, 1, -1, true}, {1, -1, 1, true},
      {-1, 1, 1, true},   {-1, 2, 2, true},    {1, 2, -1, true},
  };
  for (const Case& k : cases) {
    auto index = [](int32_t flag, int32_t j) { return flag == 1 || flag == -1 ? j : 0; };
    // Two junction equations: only the acceptance is looked at for three junction ends.
    TeeFrame tee(k.l, k.r, k.s, index(k.l, 1), index(k.r, 2), index(k.s, 2));
    tee.eliminate();
    const std::string flags = std::to_string(k.l) + " " + std::to_string(k.r) + " " + std::to_string(k.s);
    if (k.accepted) {
      EXPECT_EQ(status::code(), 0) << flags;
      continue;
    }
    EXPECT_EQ(status::code(), status::MODEL_DEFINITION) << flags;
    EXPECT_EQ(tee.capture.count_containing("END FLAGS " + flags), 1) << flags;
    const GEN_T& g = tee.rec->GEN;
    EXPECT_EQ(g.AOV(1, 1), 0.0) << flags;  // nothing written
    EXPECT_EQ(g.AOL(2, 3), 0.0) << flags;
  }
}

}  // namespace
}  // namespace vtd::test
