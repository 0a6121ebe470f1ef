// Two-field (gas and liquid) face momentum of a PIPE, VALVE, TEE or SEPAR in the first
// pass of the step preparation.
//
// For each face the phase momentum equations are linearised about the old velocities:
// wall friction, the upwind transport of the predictor velocities, the pressure gradient,
// gravity with a stabiliser against void waves on inclined faces, and the interfacial
// exchange of the two-field closure. A local 2 x 2 solve in the face's gas and liquid
// velocities fixes the interfacial exchange; each phase then gives one tridiagonal row
//     A v_k - B v_k-1 - C v_k+1 = R
// coupling the face to its two neighbouring faces. Along a pipe the rows are eliminated
// (Thomas algorithm) down to v_k = VVT(1) + STCOEF(1) vL + STCOEF(2) vR (liquid: VLT(1),
// STCOEF(4), STCOEF(5)), vL and vR being the velocities of the end faces that carry a
// junction variable; those end faces write their own rows into the junction systems and
// the component substitutes its interior into them. A TEE or SEPAR has only end faces:
// the rows of those with a junction variable go straight to the junction systems, with the
// cross coupling of the three junctions and the momentum that flow from the side branch
// carries into the main line; those on a FILL or BREAK are eliminated into them.
#pragma once

#include <cstdint>
#include <vector>

#include "components/init_context.h"
#include "prep/prep_context.h"

namespace vtd::prep {

/// Face momentum of the current PIPE or VALVE (cells ICELL1..ihi of CURCOMP, junction
/// words of CURCOMP as the segment preparation set them). esl, esr: private copies of the
/// end states; njs: junction variables of the current system (0: no network array is
/// touched). Properties of each cell at the new level through props. Failures: a
/// property code ends the routine at once; a zero or non-finite pivot, or a row,
/// predictor or response that is not finite, sets STEP_FAILED with a warning and leaves
/// every face at its old velocities with no response to the junctions.
void MOM2F(SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t njs, int32_t ihi,
           components::CellProperties& props);

/// Face momentum of the current TEE or SEPAR: faces side (JFSIDE), left (JCELLC) and
/// right (JCELLC + 1), the junction cell's properties evaluated once. A face whose
/// junction carries no variable (an end on a FILL or BREAK) is formed by the rules of a
/// pipe's end on that boundary and eliminated inside the component: its VVT(1), VLT(1) and
/// STCOEF give its velocity in terms of the junction faces (prep/tee_boundary.h), and the
/// junction rows take it in; nothing is read or written at junction index 0. ess: private
/// copy of the side end state. Failures as MOM2F.
void MOM2F_TEE(SegmentContext& sx, END_STATE esl, END_STATE esr, END_STATE ess, int32_t njs, int32_t ihi,
               components::CellProperties& props);

namespace detail {
/// One tridiagonal row A v_k - B v_k-1 - C v_k+1 = R of one phase.
struct PhaseRow {
  double A = 1.0, B = 0.0, C = 0.0, R = 0.0;
};
/// The rows of one face as MOM2F formed them.
struct FaceRows {
  int32_t face = 0;
  PhaseRow gas, liquid;
};
/// MOM2F that also hands back every row it formed (for checking the elimination).
void MOM2F_ROWS(SegmentContext& sx, END_STATE esl, END_STATE esr, int32_t njs, int32_t ihi,
                components::CellProperties& props, std::vector<FaceRows>& rows);
}  // namespace detail

}  // namespace vtd::prep
