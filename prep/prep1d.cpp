/*
 * Prepares the step over every system in two passes. In the first pass each system's matrices are
 * cleared, its components are dispatched by type in the order given by ORDER, and its junction
 * systems for gas, liquid and, with three phases, water are solved by LU factorisation. The second
 * pass dispatches the same components again without clearing or solving. Right-hand sides are
 * cleared once before both passes, so the solutions of the first pass are still in DRV, DRL and
 * DRW during the second.
 */
#include "prep/prep1d.h"

#include <cassert>
#include <cmath>
#include <limits>
#include <string>

#include "components/level_copy.h"
#include "attempt_report.h"
#include "base/messages.h"
#include "prep/component_prep.h"
#include "prep/lu.h"

namespace vtd::prep {

namespace {

constexpr int32_t CODE_UNRECOGNISED = 16;
constexpr int32_t CODE_PIVOT_ALLOCATION = 72;
constexpr int32_t ROUTINE_CODE_PREP = 23;

// Runs once per PREP1D call; LWW, the per-row flag read after the water solve, is cleared only
// with three phases.
void clear_right_hand_sides(PrepContext& cx) {
  GEN_T& gen = cx.GEN;
  gen.DRL.fill(0.0);
  gen.DRV.fill(0.0);
  if (cx.three_phase()) {
    gen.DRW.fill(0.0);
    gen.LWW.fill(0);
  }
}

// Called per system in the first pass only, so each system starts its matrices from zero while the
// right-hand sides keep their earlier blocks.
void clear_matrices(PrepContext& cx) {
  GEN_T& gen = cx.GEN;
  gen.AOV.fill(0.0);
  gen.AOL.fill(0.0);
  if (cx.three_phase()) gen.AOW.fill(0.0);
  gen.OD.fill(0.0);
}

/// Runs the routine of the current component's type for the pass in CURCOMP.
void dispatch(PrepContext& cx) {
  CPTEL_T& comp = cx.current();
  const std::string_view t = comp.CTYPE.view();
  if (t == "PIPE ") {
    PIPE_PREP(cx);
  } else if (t == "TEE  ") {
    TEE_PREP(cx);
  } else if (t == "SEPAR") {
    SEPAR_PREP(cx);
  } else if (t == "VALVE") {
    VALVE_PREP(cx);
  } else if (t == "BREAK") {
    cx.ROUTINES.BREAK_STEP(cx);
  } else if (t == "FILL ") {
    // FILL acts only in the first pass; in the second pass it is skipped.
    if (cx.CURCOMP.pass() == Pass::FIRST) cx.ROUTINES.FILL_STEP(cx);
  } else {
    // The raised status makes PREP1D return right after dispatch.
    status::raise(CODE_UNRECOGNISED);
    interface::WRITE_MESSAGE(interface::SEVERITY_FATAL, PREP_TYPE_TEXT, 4, cx.GLB, t, comp.NUMCMP);
  }
}

const char* phase_name(int32_t phase) {
  switch (phase) {
    case 1: return "GAS";
    case 2: return "LIQUID";
    default: return "WATER";
  }
}

/// One phase's system: factorise and solve; a zero pivot or a solution that is not
/// finite fails the attempt, and the rows are left finite (untouched, or zero).
bool solve_phase(PrepContext& cx, Fmat<double>& a, Fvec<double>& rhs, Fvec<int32_t>& ipiv, int32_t s, int32_t off,
                 int32_t n, int32_t phase) {
  // The rows are 1-based, so pointing at data() + off hands LU_SOLVE the system's block from its
  // start; the solution overwrites it in place.
  double* b = rhs.data() + off;  // rows off + 1 .. off + n
  const int32_t info = LU_SOLVE(n, a.data(), a.ld(), ipiv.data(), b);
  bool finite = info == 0;
  if (info == 0) {
    for (int32_t k = off + 1; k <= off + n; ++k) finite = finite && std::isfinite(rhs(k));
    // Zeroing keeps a non-finite solution out of the second pass.
    if (!finite)
      for (int32_t k = off + 1; k <= off + n; ++k) rhs(k) = 0.0;
  }
  if (finite) return true;
  cx.STEP_FAILED = 1;
  attempt::note("PREP1D",
                std::string(phase_name(phase)) + " JUNCTION SYSTEM OF SYSTEM " + std::to_string(s) +
                    (info > 0 ? " SINGULAR" : " WITHOUT FINITE SOLUTION"),
                "", 0, 0, 0, "", std::numeric_limits<double>::quiet_NaN());
  const std::string text = std::string("*PREP1D*  ") + phase_name(phase) + " JUNCTION SYSTEM OF SYSTEM " +
                           std::to_string(s) + (info > 0 ? " IS SINGULAR" : " HAS NO FINITE SOLUTION") +
                           ": THE STEP IS REPEATED";
  interface::WRITE_MESSAGE(interface::SEVERITY_WARNING, text, 7, cx.GLB, "PREP1D", s);
  return false;
}

}  // namespace

bool solve_junction_systems(PrepContext& cx, int32_t s, int32_t off, int32_t n) {
  GEN_T& gen = cx.GEN;
  assert(off + n <= gen.DRV.size() && n <= gen.AOV.rows());
  Fvec<int32_t> ipiv;
  // One pivot array serves every phase, since each factorisation fills it anew.
  if (cx.ALLOCATE_PIVOTS(ipiv, n) != 0) {
    status::raise(CODE_PIVOT_ALLOCATION);
    interface::WRITE_MESSAGE(interface::SEVERITY_FATAL, "IAOL allocation error", 3, cx.GLB, "PREP1D", n);
    return false;
  }
  if (!solve_phase(cx, gen.AOV, gen.DRV, ipiv, s, off, n, 1)) return false;
  if (!solve_phase(cx, gen.AOL, gen.DRL, ipiv, s, off, n, 2)) return false;
  if (cx.three_phase()) {
    if (!solve_phase(cx, gen.AOW, gen.DRW, ipiv, s, off, n, 3)) return false;
    // Rows flagged in LWW take the liquid solution as their water solution.
    for (int32_t k = off + 1; k <= off + n; ++k)
      if (gen.LWW(k) != 0) gen.DRW(k) = gen.DRL(k);
  }
  return true;
}

void PREP1D(PrepContext& cx) {
  GEN_T& gen = cx.GEN;
  CURCOMP_T& cur = cx.CURCOMP;
  clear_right_hand_sides(cx);
  // Running start of the current system's block, e.g. systems with 3 and 2 junctions use rows 1..3
  // and 4..5.
  int32_t off = 0;
  for (const Pass pass : {Pass::FIRST, Pass::SECOND}) {
    cur.set_pass(pass);
    const int32_t nsys = cx.GLB.NSYS;
    for (int32_t s = 1; s <= nsys; ++s) {
      cur.ISYS() = s;
      if (pass == Pass::FIRST) clear_matrices(cx);
      cur.ICSYS() = 0;
      for (int32_t p = gen.SYSFIRST(s); p < gen.SYSFIRST(s + 1); ++p) {
        cx.CPT.CURRENT = gen.ORDER(p);
        components::FILL_REAL_RECORD(cur, 0.0);
        components::FILL_REAL_BLOCK(cur, 0.0);
        cur.ICSYS() += 1;
        cx.GLB.ROUTINE_CODE = ROUTINE_CODE_PREP;
        dispatch(cx);
        if (status::failed()) return;
      }
      if (pass != Pass::FIRST) continue;
      const int32_t n = gen.SYSNJ(s);
      // After a failed attempt later systems are not solved, but their offsets still advance.
      if (n > 0 && cx.STEP_FAILED == 0) {
        solve_junction_systems(cx, s, off, n);
        if (status::failed()) return;
      }
      off += n;
    }
    // A failure in the first pass skips the second pass entirely.
    if (cx.STEP_FAILED != 0) return;  // nothing of a failed attempt is distributed
  }
}

}  // namespace vtd::prep
