// Pig model: moves the pigs of one component through one time step and imposes the slug
// they push ahead of them on the new-time holdups and liquid velocities of the cells and
// faces they pass.
#pragma once

#include <cstdint>

#include "cpt.h"
#include "fvec.h"
#include "gen.h"
#include "glb.h"
#include "pig.h"

namespace vtd::post {

/// The pig velocity models (PIG_RECORD_T::VEL_MODEL of the pig's domain).
namespace pig_velocity_model {
inline constexpr int32_t GAS = 1;            ///< the gas velocity at the face behind the pig's cell
inline constexpr int32_t LIQUID_AHEAD = 2;   ///< the liquid velocity two cells ahead
inline constexpr int32_t MIXTURE_AHEAD = 3;  ///< the holdup-weighted mixture velocity ahead
inline constexpr int32_t FIXED = 4;          ///< FIXED_VEL
}  // namespace pig_velocity_model

/// Allocates the per-call position arrays (cumulative cell ends); returns 0 or a non-zero
/// code when the storage cannot be had. Replaceable so that the refusal can be exercised.
using PigArrayAllocator = int32_t (*)(Fvec<double>& array, int32_t n) noexcept;
int32_t PIG_ALLOCATE_DEFAULT(Fvec<double>& array, int32_t n) noexcept;

/// The pigs already moved in one post-solution update, by slot. A pig that crosses into a
/// component updated later in the same update is not moved again there: a pig travels
/// v * DELT per step, whatever the order the components are updated in. The owner makes
/// one per update, so a repeated step attempt starts with none moved.
using PigsMoved = Farr<bool, PIG_SLOTS>;

/// What the pig model reads and writes beyond the current component.
struct PigContext {
  GLB_T& GLB;
  GEN_T& GEN;
  CPT_T& CPT;  ///< CPT.CURRENT is the current component
  PIG_TABLE_T& PIG_TABLE;
  PigsMoved& pigs_moved;  ///< shared by every call of one update
  PigArrayAllocator allocate = PIG_ALLOCATE_DEFAULT;
};

/// Moves the pigs of the current component (n its last cell, 1 for a TEE or SEPAR) through
/// the step; k is the pig launched in this call (read only while LAUNCH_EVENT is set).
/// A pig record value outside its range stores 55 with a message naming pig and field and
/// writes nothing more; a refused work array stores 102. Both leave the rest untouched.
void PIGMODEL(int32_t n, int32_t k, CPTEL_T& component, PigContext& cx);

/// The first component whose left junction is the right junction of component ic; 0 when
/// none (or ic is not a component).
int32_t PIG_NEXTCOMP(int32_t ic, const GLB_T& glb, const CPT_T& cpt) noexcept;

}  // namespace vtd::post
