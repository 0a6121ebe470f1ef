// The outer iteration of one step attempt: repeats outer iterations until the step has
// converged, the iteration limit is reached or a routine reports an error, and decides
// the attempt's outcome.
#pragma once

#include <cstdint>

#include "instance.h"
#include "solver/outer_work.h"

namespace vtd::solver {

/// Tolerance of the temperature measures of one outer iteration [K]: a rise of a cell's
/// new gas or liquid temperature above it, or a fall below its negative, asks for another
/// iteration.
inline constexpr double TEMPERATURE_CHANGE_LIMIT = 2.0;
/// Failed attempts of one step after which the run ends (code 87).
inline constexpr int32_t STEP_FAILURE_LIMIT = 7;
/// One attempt of a time step. On return the caller reads the outcome:
/// - converged: GLB.OITNO is the accepted iteration (>= 1), FAILED unchanged, no code; MLO
///   of every pipe-like cell relaxed towards ML by RXTRPH;
/// - failed and to be repeated: FAILED = 1, STEP_FAILURES raised, OITNO in repeat mode after the
///   repeat-mode post-solution update (passes.POST);
/// - seventh failure of the step: FAILED = 1, code 87;
/// - error in a solution routine: that routine's code.
/// MAX_ITS <= 0 accepts only a first iteration that converges; MAX_ITS = 1 accepts the
/// first iteration whatever it measures, as long as every measure is a finite number.
/// HOST_FLASH_ADDRESS holds the host's flash procedure during the call (a non-zero one is
/// refused with 55: it would hand no properties back) and is 0 on every return.
/// kept, when given, lends its scratch to the call and takes it back, grown as the call
/// needed, on every return; without it the call allocates its own.
void HOUT(int32_t MAX_ITS, int32_t& FAILED, int32_t& STEP_FAILURES, INSTANCE_RECORD& rec, SolutionPasses& passes,
          intptr_t& HOST_FLASH_ADDRESS, OUTER_SCRATCH* kept = nullptr);

/// The convergence test of one outer iteration on the measures of w and GLB.DPREL_ITER
/// (every bound inclusive; a NaN never passes).
[[nodiscard]] bool CONVERGED(const OUTER_WORK& w) noexcept;

/// Every GEN.ORDER position, component, end-state column, cell and face count and
/// junction index that the hydraulic solution reaches lies inside its array. Checked once
/// per call: the records may come back from a crash dump.
[[nodiscard]] bool NETWORK_FITS(const GLB_T& glb, const GEN_T& gen, const CPT_T& cpt) noexcept;

}  // namespace vtd::solver
