// The VALVE component's valve: a gate in a circular bore at one face (IVLOC) of a straight
// run of cells. At every step its setting follows a signal variable through the valve
// tables, and the setting gives the face's flow area and hydraulic diameter.
//
// A gate's setting is stated either as the open-area fraction or as the stem position
// (height of the opening over the bore diameter); the open cross-section is a circular
// segment, so the two are tied by the segment's area, and its hydraulic diameter follows
// from the segment's chord and arc.
#pragma once

#include <cstdint>

#include "cpt.h"
#include "gen.h"
#include "glb.h"

namespace vtd::components {

/// Most residual evaluations of SEGMENT_GEOMETRY's inverse (area fraction to stem).
inline constexpr int32_t SEGMENT_MAX_EVALUATIONS = 20;

/// Circular-segment geometry of a gate valve. mode != 0: from the stem position `stem`
/// [0..1] the open-area fraction `area`; mode 0: from `area` [0..1] the stem position, by a
/// regula falsi on the segment's central angle phi (area fraction (phi - sin phi) / 2 pi),
/// blended towards the bracket's anchor so that one end cannot stall, stopped when the
/// area residual is below 1e-8 or after SEGMENT_MAX_EVALUATIONS. Both give `ratio`, the
/// open segment's hydraulic diameter over the bore diameter: (t - sin t cos t)/(t + sin t)
/// for the smaller segment of half-angle t, (pi - t + sin t cos t)/(pi - t + sin t) for
/// the larger. Returns the number of residual evaluations (0 in mode != 0).
int32_t SEGMENT_GEOMETRY(int32_t mode, double& area, double& stem, double& ratio) noexcept;

/// The valve of the current VALVE component (cpt.CURRENT), first preparation pass: for
/// types 1..4 the driving signal variable IVSIG through the first valve table VLOTB (in
/// rate mode, NVRFTB > 0, its change over the step times the rate factor of VRFTB at its
/// current value, VLOTB then shifted so that it continues from where it is), the second
/// table VLCTB shifted to the inverse position of the result, the setting (odd types the
/// area fraction, even types the stem position, clamped to [0, 1]) and from it the valve
/// face's FA and HD. A face closed on entry or now gets tiny positive new velocities.
/// Errors (severity 1, first code wins): 78 no signal variable IVSIG, 79 an empty VRFTB,
/// 80 an empty VLOTB, 71 a valve face outside the component; the face is then left alone.
void VLVEX(const GEN_T& gen, CPT_T& cpt, const GLB_T& glb);

}  // namespace vtd::components
