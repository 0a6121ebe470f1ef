// Component elimination and network assembly against one dense solve of all cell
// relations: a component alone with given end differences, random chains of pipes with
// every end flag, BREAK changes and stiffening, a TEE with a side branch, loops from a
// TEE's side junction to its right or left junction; the hand case; the failures that write nothing.
#include "solver/elimination.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>
#include <vector>

#include "prep/lu.h"

namespace vtd::solver {
namespace {


enum EndId { LEFT = 1, RIGHT = 2, SIDE = 3 };
enum class Beyond { FILL, BREAK, JUNCTION };

/// What lies beyond one end of a component.
struct EndLink {
  Beyond kind = Beyond::FILL;
  double break_change = 0.0;  ///< BREAK: row 22 - row 14 of the end record
  int32_t junction = 0;       ///< JUNCTION: 1-based junction number within the system
  int32_t other = 0;          ///< JUNCTION: the component (0-based) and end at the other side
  int32_t other_end = 0;
  double sign = 1.0;          ///< orientation sign of this end at its junction
  int32_t flag = 0;           ///< end flag: 1 owner, -1 not, 0 FILL, 2 BREAK
};

struct Component {
  CPTEL_T rec;
  int32_t nc = 0;
  int32_t side = 0;  ///< side cell, 0 none
  EndLink end[4];    ///< 1 left, 2 right, 3 side
  CURCOMP_T cur;
  Fvec<CellResponse> resp;  ///< response slots: one per cell record and the side slot
  // the coefficients handed to the elimination
  std::vector<double> D, R, L, S;

  double KL(int32_t f) { return flag(rec.FACES(f), fflag::KSTIFL) != 0 ? 1.0e6 : 1.0; }
  double KR(int32_t f) { return flag(rec.FACES(f), fflag::KSTIFR) != 0 ? 1.0e6 : 1.0; }
  /// Weight of the end cell's pressure change in the difference across an end face.
  double end_weight(int32_t e) { return e == LEFT ? KL(1) : e == RIGHT ? KR(nc) : 1.0; }
  int32_t end_cell(int32_t e) const { return e == LEFT ? 1 : e == RIGHT ? nc : side; }
};

/// A component of nc cells (a TEE: one main-line cell, side cell 1) with random responses.
Component make_component(std::mt19937_64& rng, int32_t nc, int32_t side, double stiff_probability) {
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Component c;
  c.nc = nc;
  c.side = side;
  const int32_t cells = side != 0 ? std::max(nc, 2) : nc;  // a TEE keeps two cell records
  c.rec.CELLS.allocate(cells);
  c.rec.FACES.allocate(cells + 1);
  c.resp.allocate(cells + 1);
  for (int32_t f = 1; f <= cells + 1; ++f) {
    flag(c.rec.FACES(f), fflag::KSTIFL) = u(rng) < stiff_probability ? 1 : 0;
    flag(c.rec.FACES(f), fflag::KSTIFR) = u(rng) < stiff_probability ? 1 : 0;
  }
  for (int32_t k = 1; k <= nc; ++k) {
    CPTCELL_T& cell = c.rec.CELLS(k);
    CellResponse& r = c.resp(k);
    cell.DP = 2.0 * u(rng) - 1.0;
    r.right = 0.05 + u(rng);
    r.left = 0.05 + u(rng);
    r.side = k == side ? 0.05 + u(rng) : 1.0e5;  // elsewhere a word the elimination must not read
    c.D.push_back(cell.DP);
    c.R.push_back(r.right);
    c.L.push_back(r.left);
    c.S.push_back(k == side ? r.side : 0.0);
  }
  return c;
}

/// A network of components in one system, with its end-state columns and arrays.
struct Net {
  std::vector<Component> comps;
  int32_t nj = 0;
  int32_t row_offset = 2;  ///< rows of an earlier system in front of this one
  Fmat<double> BD;         ///< two end-state columns per component: left, right
  Fvec<double> dvb;
  Fvec<double> aou;        ///< N x N words; this system uses the first nj * nj
  static constexpr double OUTSIDE = -777.0;

  void link(int32_t a, int32_t ea, int32_t b, int32_t eb, double s) {
    const int32_t j = ++nj;
    // a side end counts as a right end of sign +1; ends of the same kind get opposite signs
    const bool a_right = ea != LEFT, b_right = eb != LEFT;
    double sa = ea == SIDE ? 1.0 : s;
    double sb = a_right != b_right ? sa : -sa;
    if (eb == SIDE) {
      sb = 1.0;
      sa = a_right != b_right ? 1.0 : -1.0;
    }
    comps[a].end[ea] = {Beyond::JUNCTION, 0.0, j, b, eb, sa, 0};
    comps[b].end[eb] = {Beyond::JUNCTION, 0.0, j, a, ea, sb, 0};
  }

  /// End flags and CURCOMP words for the solution order `order`; arrays sized, the rows of
  /// this system filled with garbage that the owners clear, the matrix cleared.
  void prepare(const std::vector<int32_t>& order) {
    std::vector<bool> seen(static_cast<size_t>(nj) + 1, false);
    for (int32_t a : order)
      for (int32_t e = LEFT; e <= SIDE; ++e) {
        EndLink& l = comps[a].end[e];
        if (l.kind == Beyond::JUNCTION) {
          l.flag = seen[l.junction] ? -1 : 1;
          seen[l.junction] = true;
        } else {
          l.flag = l.kind == Beyond::BREAK ? 2 : 0;
        }
      }
    const int32_t n = nj + row_offset;
    dvb.allocate(n);
    dvb.fill(OUTSIDE);
    aou.allocate(n * n);
    aou.fill(OUTSIDE);
    for (int32_t i = 1; i <= nj * nj; ++i) aou(i) = 0.0;
    BD.allocate(END_STATE_ROWS, 2 * static_cast<int32_t>(comps.size()));
    for (size_t a = 0; a < comps.size(); ++a) {
      Component& c = comps[a];
      CURCOMP_T& cur = c.cur;
      cur.ICELL1() = 1;
      cur.JCELLC() = c.side;
      cur.KENDL() = c.end[LEFT].flag;
      cur.KENDR() = c.end[RIGHT].flag;
      cur.KENDS() = c.side != 0 ? c.end[SIDE].flag : 0;
      cur.JIDXL() = c.end[LEFT].junction;
      cur.JIDXR() = c.end[RIGHT].junction;
      cur.JIDXS() = c.side != 0 ? c.end[SIDE].junction : 0;
      cur.IROWL() = cur.JIDXL() != 0 ? cur.JIDXL() + row_offset : 0;
      cur.IROWR() = cur.JIDXR() != 0 ? cur.JIDXR() + row_offset : 0;
      cur.IROWS() = cur.JIDXS() != 0 ? cur.JIDXS() + row_offset : 0;
      cur.SGNL() = c.end[LEFT].sign;
      cur.SGNR() = c.end[RIGHT].sign;
      const int32_t col = 2 * static_cast<int32_t>(a) + 1;
      BD(bd_row::P_OLD, col) = 1.0e5;
      BD(bd_row::P_NEW, col) = 1.0e5 + c.end[LEFT].break_change;
      BD(bd_row::P_OLD, col + 1) = 2.0e5;
      BD(bd_row::P_NEW, col + 1) = 2.0e5 + c.end[RIGHT].break_change;
      // the change as the records carry it (rounded in the new pressure)
      c.end[LEFT].break_change = BD(bd_row::P_NEW, col) - BD(bd_row::P_OLD, col);
      c.end[RIGHT].break_change = BD(bd_row::P_NEW, col + 1) - BD(bd_row::P_OLD, col + 1);
    }
  }

  bool eliminate(int32_t a, EliminationWork& work) {
    Component& c = comps[a];
    const int32_t col = 2 * a + 1;
    return eliminate_and_assemble(c.rec, BD.column_span(col), BD.column_span(col + 1), c.cur, c.nc,
                                  Fspan<double>(aou.data(), nj * nj), nj, dvb, work,
                                  Fspan<CellResponse>(c.resp.data(), c.resp.size()));
  }
};

/// Dense solve of every cell relation of the network: p_u - sum of response x difference
/// = D_u, the differences written with the cell pressures themselves. Returns the cell
/// pressure changes, component by component.
std::vector<std::vector<double>> dense_solution(Net& net) {
  std::vector<int32_t> first;
  int32_t n = 0;
  for (Component& c : net.comps) {
    first.push_back(n);
    n += c.nc;
  }
  Fmat<double> M(n, n);
  Fvec<double> b(n);
  auto at = [&first](int32_t a, int32_t k) { return first[static_cast<size_t>(a)] + k; };
  for (int32_t a = 0; a < static_cast<int32_t>(net.comps.size()); ++a) {
    Component& c = net.comps[static_cast<size_t>(a)];
    for (int32_t k = 1; k <= c.nc; ++k) {
      const int32_t u = at(a, k);
      M(u, u) += 1.0;
      b(u) += c.D[static_cast<size_t>(k - 1)];
      // coef x (w_v p_v - w_u p_u + known) moved to the left-hand side
      auto coupling = [&](double coef, int32_t v, double wv, double wu, double known) {
        if (v != 0) M(u, v) -= coef * wv;
        M(u, u) += coef * wu;
        b(u) += coef * known;
      };
      auto end_face = [&](double coef, int32_t e) {
        const EndLink& l = c.end[e];
        if (l.kind == Beyond::FILL) return;  // no change of the difference
        if (l.kind == Beyond::BREAK) {
          coupling(coef, 0, 0.0, c.end_weight(e), l.break_change);
          return;
        }
        Component& o = net.comps[static_cast<size_t>(l.other)];
        coupling(coef, at(l.other, o.end_cell(l.other_end)), o.end_weight(l.other_end), c.end_weight(e), 0.0);
      };
      const double Rk = c.R[static_cast<size_t>(k - 1)], Lk = c.L[static_cast<size_t>(k - 1)];
      if (k < c.nc)
        coupling(Rk, at(a, k + 1), c.KL(k + 1), c.KR(k), 0.0);
      else
        end_face(Rk, RIGHT);
      if (k > 1)
        coupling(Lk, at(a, k - 1), c.KR(k - 1), c.KL(k), 0.0);
      else
        end_face(Lk, LEFT);
      if (k == c.side) end_face(c.S[static_cast<size_t>(k - 1)], SIDE);
    }
  }
  Fvec<int32_t> ipiv(n);
  EXPECT_EQ(prep::LU_SOLVE(n, M.data(), M.ld(), ipiv.data(), b.data()), 0);
  std::vector<std::vector<double>> p;
  for (int32_t a = 0; a < static_cast<int32_t>(net.comps.size()); ++a) {
    p.emplace_back();
    for (int32_t k = 1; k <= net.comps[static_cast<size_t>(a)].nc; ++k) p.back().push_back(b(at(a, k)));
  }
  return p;
}

/// The cell relation left by the elimination, applied as the final pass will:
/// pressure change = D'' + R'' x_R + L'' x_L + S'' x_S with the end differences
/// x_R = SGNR x(IROWR), x_L = -SGNL x(IROWL), x_S = x(IROWS) (0 at a boundary end).
std::vector<double> back_substitute(Component& c, const Fvec<double>& x) {
  CURCOMP_T& cur = c.cur;
  const double dpl = cur.JIDXL() != 0 ? cur.SGNL() * x(cur.IROWL()) : 0.0;
  const double dpr = cur.JIDXR() != 0 ? cur.SGNR() * x(cur.IROWR()) : 0.0;
  const double dps = cur.JIDXS() != 0 ? x(cur.IROWS()) : 0.0;
  std::vector<double> p;
  for (int32_t k = 1; k <= c.nc; ++k) {
    const CellResponse& r = c.resp(k);
    p.push_back(c.rec.CELLS(k).DP + r.right * dpr - r.left * dpl + (c.side != 0 ? r.side * dps : 0.0));
  }
  return p;
}

/// Eliminates every component in `order`, solves (M - I) x = b of the system and
/// back-substitutes; compares each cell's pressure change with the dense solution.
void expect_network_matches_dense(Net& net, const std::vector<int32_t>& order, double tol) {
  net.prepare(order);
  const std::vector<std::vector<double>> dense = dense_solution(net);
  EliminationWork work;
  ASSERT_EQ(work.size_for(8), 0);
  for (int32_t a : order) ASSERT_TRUE(net.eliminate(a, work)) << "component " << a;
  // Nothing outside this system's words and rows is touched.
  const int32_t n = net.nj + net.row_offset;
  for (int32_t i = net.nj * net.nj + 1; i <= n * n; ++i) ASSERT_EQ(net.aou(i), Net::OUTSIDE) << "word " << i;
  for (int32_t i = 1; i <= net.row_offset; ++i) ASSERT_EQ(net.dvb(i), Net::OUTSIDE) << "row " << i;
  // (M - I) x = b
  Fvec<double> x = net.dvb;
  if (net.nj > 0) {
    Fmat<double> M(net.nj, net.nj);
    for (int32_t j = 1; j <= net.nj; ++j)
      for (int32_t i = 1; i <= net.nj; ++i) M(i, j) = net.aou(i + (j - 1) * net.nj) - (i == j ? 1.0 : 0.0);
    Fvec<int32_t> ipiv(net.nj);
    ASSERT_EQ(prep::LU_SOLVE(net.nj, M.data(), M.ld(), ipiv.data(), x.data() + net.row_offset), 0);
  }
  double scale = 0.0;
  for (const auto& comp : dense)
    for (double v : comp) scale = std::max(scale, std::abs(v));
  for (size_t a = 0; a < net.comps.size(); ++a) {
    const std::vector<double> p = back_substitute(net.comps[a], x);
    for (size_t k = 0; k < p.size(); ++k)
      EXPECT_NEAR(p[k], dense[a][k], tol * scale) << "component " << a << " cell " << k + 1;
  }
}

// A component alone ---------------------------------------------------------------------

// Response slots kept from one call to the next fit only the cell counts they were laid
// out for: a component that gained or lost cells (even with the total unchanged) needs
// them laid out again, or one component's slots would run into the next one's.
TEST(CellResponseSlots, FitOnlyTheLayoutTheyWereMadeFor) {
  struct Case {
    const char* what;
    std::vector<int32_t> cells;  // per component, after the slots were made for {3, 2}
    bool fits;
  };
  const Case cases[] = {
      {"same components, same cells", {3, 2}, true},
      {"cells moved between components, same total", {4, 1}, false},
      {"one cell more", {3, 3}, false},
      {"one component more", {3, 2, 1}, false},
      {"one component fewer", {3}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CPT_T cpt;
    const auto shape = [&cpt](const std::vector<int32_t>& cells) {
      ASSERT_EQ(cpt.CPTEL.allocate(static_cast<int32_t>(cells.size())), 0);
      for (std::size_t k = 0; k < cells.size(); ++k)
        ASSERT_EQ(cpt.CPTEL(static_cast<int32_t>(k + 1)).CELLS.allocate(cells[k]), 0);
    };
    shape({3, 2});
    CellResponses r;
    EXPECT_FALSE(r.sized_for(cpt)) << "nothing laid out yet";
    ASSERT_EQ(r.size_for(cpt), 0);
    EXPECT_TRUE(r.sized_for(cpt));
    shape(c.cells);
    EXPECT_EQ(r.sized_for(cpt), c.fits);
  }
}

TEST(Elimination, EveryCellKeepsItsRelationToTheEndDifferences) {
  // The end differences are given numbers here; the eliminated relation must reproduce the
  // dense solution of the component's cell relations for them.
  std::mt19937_64 rng(42);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const int32_t flags[] = {-1, 0, 1, 2};
  for (double stiff : {0.0, 0.3})
    for (int32_t nc = 1; nc <= 6; ++nc)
      for (int32_t kendl : flags)
        for (int32_t kendr : flags)
          for (int32_t side = 0; side <= std::min(nc, 2); ++side) {
            SCOPED_TRACE(testing::Message() << "NC " << nc << ", KENDL " << kendl << ", KENDR " << kendr
                                            << ", side cell " << side << ", stiffening " << stiff);
            Net net;
            net.row_offset = 0;
            net.comps.push_back(make_component(rng, nc, side, stiff));
            Component& c = net.comps[0];
            // The end differences: at a BREAK the boundary's change, else a given value that
            // the dense relations take as fixed (a FILL end as well: only the relation is tested).
            const double eL = u(rng), eR = u(rng), eS = u(rng);
            auto set_end = [&](int32_t e, int32_t flag) {
              c.end[e] = {flag == 2 ? Beyond::BREAK : Beyond::FILL, flag == 2 ? 50.0 * u(rng) : 0.0, 0, 0, 0, 1.0, flag};
            };
            set_end(LEFT, kendl);
            set_end(RIGHT, kendr);
            net.prepare({0});
            c.cur.KENDL() = kendl;  // owned or not makes no difference to the elimination
            c.cur.KENDR() = kendr;
            // dense: the given differences enter as known terms
            const int32_t n = nc;
            Fmat<double> M(n, n);
            Fvec<double> b(n);
            for (int32_t k = 1; k <= nc; ++k) {
              const double Rk = c.R[static_cast<size_t>(k - 1)], Lk = c.L[static_cast<size_t>(k - 1)];
              M(k, k) += 1.0;
              b(k) += c.D[static_cast<size_t>(k - 1)];
              if (k < nc) {
                M(k, k + 1) -= Rk * c.KL(k + 1);
                M(k, k) += Rk * c.KR(k);
              } else if (kendr == 2) {
                M(k, k) += Rk * c.KR(k);
                b(k) += Rk * c.end[RIGHT].break_change;
              } else {
                b(k) += Rk * eR;
              }
              if (k > 1) {
                M(k, k - 1) -= Lk * c.KR(k - 1);
                M(k, k) += Lk * c.KL(k);
              } else if (kendl == 2) {
                M(k, k) += Lk * c.KL(k);
                b(k) += Lk * c.end[LEFT].break_change;
              } else {
                b(k) += Lk * eL;
              }
              if (k == side) b(k) += c.S[static_cast<size_t>(k - 1)] * eS;
            }
            Fvec<int32_t> ipiv(n);
            ASSERT_EQ(prep::LU_SOLVE(n, M.data(), M.ld(), ipiv.data(), b.data()), 0);
            EliminationWork work;
            ASSERT_EQ(work.size_for(nc), 0);
            ASSERT_TRUE(net.eliminate(0, work));
            double scale = 0.0;
            for (int32_t k = 1; k <= nc; ++k) scale = std::max(scale, std::abs(b(k)));
            const double tol = (stiff > 0.0 ? 1e-8 : 1e-12) * scale;
            for (int32_t k = 1; k <= nc; ++k) {
              const CellResponse& r = c.resp(k);
              if (kendr == 2) { EXPECT_EQ(r.right, 0.0) << "a BREAK end leaves no right response, cell " << k; }
              if (kendl == 2) { EXPECT_EQ(r.left, 0.0) << "a BREAK end leaves no left response, cell " << k; }
              const double p = c.rec.CELLS(k).DP + r.right * eR + r.left * eL + (side != 0 ? r.side * eS : 0.0);
              EXPECT_NEAR(p, b(k), tol) << "cell " << k;
              if (side == 0) { EXPECT_EQ(r.side, 1.0e5) << "no side response is written without a side cell"; }
            }
          }
}

TEST(Elimination, HandCaseLeftOwnedRightBreak) {
  // D 1, 2, 3; R .1, .2, .3; L .4, .5, .6; left junction owned, right BREAK +50
  // (hand calculation of the sweep: D_3 += 50 x .3; m_1 = 1/1.1; ...).
  Component c;
  c.nc = 3;
  c.rec.CELLS.allocate(3);
  c.rec.FACES.allocate(4);
  c.resp.allocate(4);
  const double D[] = {1, 2, 3}, R[] = {.1, .2, .3}, L[] = {.4, .5, .6};
  for (int32_t k = 1; k <= 3; ++k) {
    c.rec.CELLS(k).DP = D[k - 1];
    c.resp(k).right = R[k - 1];
    c.resp(k).left = L[k - 1];
  }
  Net net;
  net.comps.push_back(c);
  net.comps[0].end[LEFT] = {Beyond::FILL, 0.0, 0, 0, 0, 1.0, 1};
  net.comps[0].end[RIGHT] = {Beyond::BREAK, 50.0, 0, 0, 0, 1.0, 2};
  net.prepare({0});
  net.comps[0].cur.KENDL() = 1;
  EliminationWork work;
  ASSERT_EQ(work.size_for(3), 0);
  ASSERT_TRUE(net.eliminate(0, work));
  const double D2[] = {1.1575466025, 2.7330126278, 10.3367408298};
  const double L2[] = {.3740228503, .1142513530, .0360793746};
  for (int32_t k = 1; k <= 3; ++k) {
    EXPECT_NEAR(net.comps[0].rec.CELLS(k).DP, D2[k - 1], 1e-10) << "D'' of cell " << k;
    EXPECT_NEAR(net.comps[0].resp(k).left, L2[k - 1], 1e-10) << "L'' of cell " << k;
    EXPECT_EQ(net.comps[0].resp(k).right, 0.0) << "R'' of cell " << k;
  }
}

// Networks ------------------------------------------------------------------------------

TEST(Elimination, RandomChainsEqualOneDenseSolve) {
  std::mt19937_64 rng(2026);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::uniform_int_distribution<int32_t> cells(1, 6), pipes(1, 4);
  for (double stiff : {0.0, 0.25})
    for (int32_t trial = 0; trial < 60; ++trial) {
      SCOPED_TRACE(testing::Message() << "trial " << trial << ", stiffening " << stiff);
      Net net;
      const int32_t m = pipes(rng);
      std::vector<bool> flipped;
      for (int32_t a = 0; a < m; ++a) {
        net.comps.push_back(make_component(rng, cells(rng), 0, stiff));
        flipped.push_back(u(rng) < 0.4);  // joined right end first
      }
      auto in_end = [&](int32_t a) { return flipped[static_cast<size_t>(a)] ? RIGHT : LEFT; };
      auto out_end = [&](int32_t a) { return flipped[static_cast<size_t>(a)] ? LEFT : RIGHT; };
      for (int32_t a = 0; a + 1 < m; ++a) net.link(a, out_end(a), a + 1, in_end(a + 1), u(rng) < 0.5 ? 1.0 : -1.0);
      auto boundary = [&](int32_t a, int32_t e) {
        const bool brk = u(rng) < 0.6;
        net.comps[static_cast<size_t>(a)].end[e] = {brk ? Beyond::BREAK : Beyond::FILL, brk ? 100.0 * (u(rng) - 0.5) : 0.0,
                                                    0, 0, 0, 1.0, 0};
      };
      boundary(0, in_end(0));
      boundary(m - 1, out_end(m - 1));
      std::vector<int32_t> order(static_cast<size_t>(m));
      std::iota(order.begin(), order.end(), 0);
      std::shuffle(order.begin(), order.end(), rng);
      expect_network_matches_dense(net, order, stiff > 0.0 ? 1e-8 : 1e-12);
    }
}

TEST(Elimination, TeeWithSideBranchEqualsOneDenseSolve) {
  // FILL/BREAK - A - TEE - B - BREAK, side: TEE - C - FILL/BREAK; every solution order.
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::uniform_int_distribution<int32_t> cells(1, 6);
  for (double stiff : {0.0, 0.25})
    for (int32_t trial = 0; trial < 12; ++trial) {
      SCOPED_TRACE(testing::Message() << "trial " << trial << ", stiffening " << stiff);
      Net net;
      net.comps.push_back(make_component(rng, cells(rng), 0, stiff));  // A
      net.comps.push_back(make_component(rng, 1, 1, stiff));           // TEE
      net.comps.push_back(make_component(rng, cells(rng), 0, stiff));  // B
      net.comps.push_back(make_component(rng, cells(rng), 0, stiff));  // C
      const bool c_flipped = trial % 2 == 1;  // C joins the side with its right end
      net.link(0, RIGHT, 1, LEFT, 1.0);
      net.link(1, RIGHT, 2, LEFT, -1.0);
      net.link(1, SIDE, 3, c_flipped ? RIGHT : LEFT, 1.0);
      net.comps[0].end[LEFT] = {trial % 3 == 0 ? Beyond::FILL : Beyond::BREAK, 30.0 * u(rng), 0, 0, 0, 1.0, 0};
      net.comps[2].end[RIGHT] = {Beyond::BREAK, -20.0 * u(rng), 0, 0, 0, 1.0, 0};
      net.comps[3].end[c_flipped ? LEFT : RIGHT] = {trial % 4 == 0 ? Beyond::FILL : Beyond::BREAK, 10.0, 0, 0, 0, 1.0, 0};
      std::vector<int32_t> order = {0, 1, 2, 3};
      for (int32_t p = 0; p < trial; ++p) std::next_permutation(order.begin(), order.end());
      expect_network_matches_dense(net, order, stiff > 0.0 ? 1e-8 : 1e-12);
    }
}

TEST(Elimination, LoopsOnATeesSideJunctionEqualOneDenseSolve) {
  // One pipe P joins the TEE's side end to its right end (A - TEE on the left, A from a
  // BREAK) or to its left end (TEE - A on the right, A to a BREAK). TEE and P share two
  // junctions, so both write the same entries of both rows: the entries must add up.
  std::mt19937_64 rng(9);
  std::uniform_int_distribution<int32_t> cells(1, 6);
  for (int32_t trial = 0; trial < 24; ++trial) {
    const bool on_right = trial % 2 == 0;
    const double stiff = trial < 12 ? 0.0 : 0.25;
    SCOPED_TRACE(testing::Message() << "trial " << trial << (on_right ? ", loop on the right" : ", loop on the left"));
    Net net;
    net.comps.push_back(make_component(rng, cells(rng), 0, stiff));  // A
    net.comps.push_back(make_component(rng, 1, 1, stiff));           // TEE
    net.comps.push_back(make_component(rng, cells(rng), 0, stiff));  // P
    if (on_right) {
      net.link(0, RIGHT, 1, LEFT, 1.0);
      net.link(1, RIGHT, 2, LEFT, trial % 4 == 0 ? 1.0 : -1.0);
      net.link(1, SIDE, 2, RIGHT, 1.0);
      net.comps[0].end[LEFT] = {Beyond::BREAK, 40.0, 0, 0, 0, 1.0, 0};
    } else {
      net.link(1, RIGHT, 0, LEFT, 1.0);
      net.link(2, RIGHT, 1, LEFT, trial % 4 == 1 ? 1.0 : -1.0);
      net.link(1, SIDE, 2, LEFT, 1.0);
      net.comps[0].end[RIGHT] = {Beyond::BREAK, -40.0, 0, 0, 0, 1.0, 0};
    }
    std::vector<int32_t> order = {0, 1, 2};
    for (int32_t p = 0; p < (trial / 2) % 6; ++p) std::next_permutation(order.begin(), order.end());
    expect_network_matches_dense(net, order, stiff > 0.0 ? 1e-8 : 1e-12);
  }
}

TEST(Elimination, BoundaryOnlyComponentAddsNothingToTheNetwork) {
  std::mt19937_64 rng(1);
  Net net;
  net.comps.push_back(make_component(rng, 4, 0, 0.0));
  net.comps[0].end[LEFT] = {Beyond::BREAK, 5.0, 0, 0, 0, 1.0, 0};
  net.comps[0].end[RIGHT] = {Beyond::FILL, 0.0, 0, 0, 0, 1.0, 0};
  net.nj = 2;  // a system with junctions elsewhere
  net.prepare({0});
  const Fvec<double> dvb = net.dvb;
  const Fvec<double> aou = net.aou;
  EliminationWork work;
  ASSERT_EQ(work.size_for(4), 0);
  ASSERT_TRUE(net.eliminate(0, work));
  for (int32_t i = 1; i <= dvb.size(); ++i) EXPECT_EQ(net.dvb(i), dvb(i));
  for (int32_t i = 1; i <= aou.size(); ++i) EXPECT_EQ(net.aou(i), aou(i));
}

// Failures ------------------------------------------------------------------------------

TEST(Elimination, ZeroOrNonFiniteDenominatorsAndValuesWriteNothing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    int32_t nc, kendl, kendr;
    double D[2], R[2], L[2];
    double break_change;
  };
  const Case cases[] = {
      // single cell, left BREAK: 1 + L = 0
      {"zero first denominator", 1, 2, 1, {1, 0}, {0.5, 0}, {-1, 0}, 0.0},
      // m_1 = 1/2, R'_1 = 1/2; second: 1 + L_2 - R'_1 L_2 = 1 - 2 + 1 = 0
      {"zero denominator in the sweep", 2, 1, 1, {1, 1}, {1, 0.3}, {0.2, -2}, 0.0},
      {"NaN pressure change", 2, 1, 1, {nan, 1}, {0.1, 0.1}, {0.1, 0.1}, 0.0},
      {"infinite response", 2, 1, -1, {1, 1}, {0.1, inf}, {0.1, 0.1}, 0.0},
      {"non-finite BREAK change", 2, 2, 1, {1, 1}, {0.1, 0.1}, {0.1, 0.1}, inf},
  };
  std::mt19937_64 rng(3);
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Net net;
    net.row_offset = 1;
    net.comps.push_back(make_component(rng, k.nc, 0, 0.0));
    net.comps.push_back(make_component(rng, 1, 0, 0.0));
    Component& c = net.comps[0];
    for (int32_t i = 1; i <= k.nc; ++i) {
      c.rec.CELLS(i).DP = k.D[i - 1];
      c.resp(i).right = k.R[i - 1];
      c.resp(i).left = k.L[i - 1];
    }
    // both ends at junctions with the other component, or a BREAK on the left
    net.link(0, RIGHT, 1, LEFT, 1.0);
    if (k.kendl == 2)
      c.end[LEFT] = {Beyond::BREAK, k.break_change, 0, 0, 0, 1.0, 0};
    else
      net.link(1, RIGHT, 0, LEFT, 1.0);
    net.prepare({0, 1});
    const CPTEL_T before = c.rec;
    const Fvec<CellResponse> resp_before = c.resp;
    const Fvec<double> dvb = net.dvb;
    const Fvec<double> aou = net.aou;
    EliminationWork work;
    ASSERT_EQ(work.size_for(2), 0);
    EXPECT_FALSE(net.eliminate(0, work));
    for (int32_t i = 1; i <= k.nc; ++i) {
      const CPTCELL_T& a = c.rec.CELLS(i);
      const CPTCELL_T& b = before.CELLS(i);
      EXPECT_TRUE(a.DP == b.DP || (std::isnan(a.DP) && std::isnan(b.DP))) << "DP of cell " << i;
      EXPECT_EQ(c.resp(i).right, resp_before(i).right);
      EXPECT_EQ(c.resp(i).left, resp_before(i).left);
      EXPECT_EQ(c.resp(i).side, resp_before(i).side);
    }
    for (int32_t i = 1; i <= dvb.size(); ++i) EXPECT_EQ(net.dvb(i), dvb(i)) << "row " << i;
    for (int32_t i = 1; i <= aou.size(); ++i) EXPECT_EQ(net.aou(i), aou(i)) << "word " << i;
  }
}

TEST(Elimination, WordsThatDoNotFitTheArraysAreRefused) {
  std::mt19937_64 rng(4);
  struct Case {
    const char* what;
    void (*spoil)(Component&, EliminationWork&);
  };
  const Case cases[] = {
      {"junction index beyond the system", [](Component& c, EliminationWork&) { c.cur.JIDXR() = 3; }},
      {"row beyond the right-hand side", [](Component& c, EliminationWork&) { c.cur.IROWR() = 99; }},
      {"side junction without a side cell", [](Component& c, EliminationWork&) { c.cur.JIDXS() = 1, c.cur.IROWS() = 1; }},
      {"side cell beyond the main line", [](Component& c, EliminationWork&) { c.cur.JCELLC() = 5; }},
      {"first cell 0", [](Component& c, EliminationWork&) { c.cur.ICELL1() = 0; }},
      {"scratch too small", [](Component&, EliminationWork& w) { (void)w.size_for(2); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Net net;
    net.row_offset = 0;
    net.comps.push_back(make_component(rng, 3, 0, 0.0));
    net.comps.push_back(make_component(rng, 1, 0, 0.0));
    net.link(0, RIGHT, 1, LEFT, 1.0);
    net.prepare({0, 1});
    EliminationWork work;
    ASSERT_EQ(work.size_for(3), 0);
    k.spoil(net.comps[0], work);
    const double dp = net.comps[0].rec.CELLS(1).DP;
    EXPECT_FALSE(net.eliminate(0, work));
    EXPECT_EQ(net.comps[0].rec.CELLS(1).DP, dp);
  }
}

}  // namespace
}  // namespace vtd::solver
