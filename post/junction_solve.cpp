/*
 * Solves one system's junction equations per phase. It first checks the array sizes and every
 * merge marker, and only then changes anything. Each marked row is merged into the row its marker
 * names, in all phases. For gas, liquid and, in three-phase runs, water, it copies the mass and
 * energy right-hand sides into one two-column buffer. It solves both with one LU call and writes
 * the results back over those right-hand sides. Size, marker, singular and non-finite failures
 * only fail the attempt; an allocation failure raises a status.
 */
#include "post/junction_solve.h"

#include <cmath>
#include <limits>
#include <string>

#include "attempt_report.h"
#include "base/messages.h"
#include "engine.h"
#include "prep/lu.h"
#include "status.h"

namespace vtd::post {

namespace {

// A marker m at least this large names row trunc(m / MARKER): 3.0e30 names row 3. Smaller values
// and NaN mean no merge.
constexpr double MARKER = 1.0e30;

void fail_system(PostContext& cx, const std::string& what, int32_t s) {
  cx.POST_FAILED = 1;
  attempt::note("POST", what + " IN SYSTEM " + std::to_string(s), "", 0, 0, 0, "", std::numeric_limits<double>::quiet_NaN());
  interface::WRITE_MESSAGE(interface::SEVERITY_WARNING, "POST: " + what + " IN SYSTEM " + std::to_string(s), 6,
                           cx.GLB, "     ", 0);
}

/// Adds row i into row k of one phase and leaves row i saying x_i = x_k.
void merge_rows(Fmat<double>& m, Fvec<double>& r1, Fvec<double>& r2, int32_t i, int32_t k, int32_t n, int32_t o) {
  r1(o + k - 1) += r1(o + i - 1);
  r1(o + i - 1) = 0.0;
  r2(o + k - 1) += r2(o + i - 1);
  r2(o + i - 1) = 0.0;
  for (int32_t j = 1; j <= n; ++j) {
    if (m(i, j) != 0.0) {
      m(k, j) += m(i, j);
      m(i, j) = 0.0;
    }
  }
  // Row i now reads x_i - x_k = 0 against zero right-hand sides, so the solve gives row i row k's
  // value.
  m(i, k) = -1.0;
  m(i, i) = 1.0;
}

}  // namespace

bool JUNCTION_SOLVE(PostContext& cx, int32_t s, int32_t o, int32_t n) {
  GEN_T& g = cx.GEN;
  const bool three = cx.three_phase();
  const int32_t marker_col = n + 1;
  if (n > g.AOV.rows() || marker_col > g.AOL.cols() || o + n - 1 > g.DRV.size()) {
    fail_system(cx, "JUNCTION SYSTEM LARGER THAN ITS ARRAYS", s);
    return false;
  }
  // Check every marker first, so that a bad one changes nothing.
  for (int32_t i = 1; i <= n; ++i) {
    const double m = g.AOL(i, marker_col);
    if (!(m >= MARKER)) continue;
    const double kk = std::trunc(m / MARKER);
    // Merging a row into itself would zero it and leave only x_i = x_i.
    if (!(kk >= 1.0 && kk <= n) || static_cast<int32_t>(kk) == i) {
      fail_system(cx, "MERGE MARKER OF ROW " + std::to_string(i) + " NAMES NO OTHER ROW", s);
      return false;
    }
  }
  for (int32_t i = 1; i <= n; ++i) {
    const double m = g.AOL(i, marker_col);
    if (!(m >= MARKER)) continue;
    const int32_t k = static_cast<int32_t>(std::trunc(m / MARKER));
    merge_rows(g.AOV, g.DRV, g.DREV, i, k, n, o);
    merge_rows(g.AOL, g.DRL, g.DREL, i, k, n, o);
    if (three) merge_rows(g.AOW, g.DRW, g.DREW, i, k, n, o);
  }

  Fvec<int32_t> iaol;
  // A fault setting naming IAOL_ALLOCATION takes the failure path without allocating.
  if (engine().FAULTS.ALLOCATION == IAOL_ALLOCATION || iaol.allocate(n) != 0) {
    status::raise(IAOL_ALLOCATION);
    interface::WRITE_MESSAGE(interface::SEVERITY_FATAL, "IAOL allocation error", 6, cx.GLB, "POST ", n);
    return false;
  }
  // Column-major, leading dimension n: mass in 1..n, energy in n+1..2n.
  Fvec<double> b;
  if (b.allocate(2 * n) != 0) {
    status::raise(IAOL_ALLOCATION);
    interface::WRITE_MESSAGE(interface::SEVERITY_FATAL, "IAOL allocation error", 6, cx.GLB, "POST ", n);
    return false;
  }
  struct Phase {
    Fmat<double>* a;
    Fvec<double>* mass;
    Fvec<double>* energy;
    const char* name;
  };
  const Phase phases[3] = {{&g.AOV, &g.DRV, &g.DREV, "GAS"}, {&g.AOL, &g.DRL, &g.DREL, "LIQUID"},
                           {&g.AOW, &g.DRW, &g.DREW, "WATER"}};
  for (int32_t p = 0; p < (three ? 3 : 2); ++p) {
    const Phase& ph = phases[p];
    for (int32_t i = 1; i <= n; ++i) {
      b(i) = (*ph.mass)(o + i - 1);
      b(n + i) = (*ph.energy)(o + i - 1);
    }
    const int32_t info = prep::LU_SOLVE(n, ph.a->data(), ph.a->ld(), iaol.data(), b.data(), n, 2);
    bool finite = info == 0;
    for (int32_t i = 1; i <= 2 * n && finite; ++i) finite = std::isfinite(b(i));
    // A later phase failing leaves the earlier phases' right-hand sides already holding their
    // solution.
    if (!finite) {
      fail_system(cx, std::string(info != 0 ? "SINGULAR " : "NON-FINITE ") + ph.name + " JUNCTION SYSTEM", s);
      return false;
    }
    for (int32_t i = 1; i <= n; ++i) {
      (*ph.mass)(o + i - 1) = b(i);
      (*ph.energy)(o + i - 1) = b(n + i);
    }
  }
  return true;
}

}  // namespace vtd::post
