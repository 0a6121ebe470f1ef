// Two-field interfacial closure and flow regime of one face.
//
// Decides the face's flow regime and computes its interfacial momentum-exchange
// coefficients: CIFN(2) for the dispersed contribution (bubbles, droplets), CIFN(1) for the
// separated one (stratified layer, annular film, slug body), each relaxed against its
// previous value. Steep faces (|sin| > 0.174) use a void-fraction map: bubbly, slug,
// annular. Flatter faces test the Kelvin-Helmholtz stability of a stratified layer and
// blend the stratified model (LEVEL_GRADIENT2) with the bubble and annular closures.
// The momentum equations combine the two as cI0 = CIFN(2) alpha' + CIFN(1) (1 - alpha').
#pragma once

#include <cstdint>

#include "cpt.h"
#include "prep/closure/common.h"

namespace vtd::prep::closure {

/// The face state the two-field momentum routine has assembled (averages of the two sides
/// and donor values), with the run words the closure reads.
struct TwoFieldFace {
  double ABAR = 0.0;          ///< face-average void [-]
  double ALPL = 0.0, ALPR = 0.0;  ///< comparison voids of the left and right sides [-]
  double ALPGD = 0.0;         ///< gas-donor void [-]
  double RHOG = 0.0, RHOL = 0.0;  ///< face-average gas and liquid densities [kg/m3]
  double SIGD = 0.0;          ///< donor surface tension [N/m]
  double MULD = 0.0;          ///< liquid-donor liquid viscosity [Pa s]
  double MUGD = 0.0;          ///< gas-donor gas viscosity [Pa s]
  double DL = 0.0, DR = 0.0;    ///< equivalent diameters of the two sides [m]
  double DXL = 0.0, DXR = 0.0;  ///< lengths of the two sides [m]
  double R = 0.0;             ///< 2/(DXL + DXR) [1/m]
  double VL1 = 0.0, VL2 = 0.0;  ///< liquid velocity VL(1), VL(2) [m/s]
  double VV1 = 0.0, VV2 = 0.0;  ///< gas velocity VV(1), VV(2) [m/s]
  double GRAV = 0.0;          ///< sine of the inclination
  double GRAVL = 0.0, GRAVR = 0.0;  ///< sines of the left and right neighbouring faces
  double HD = 0.0;            ///< hydraulic diameter [m]
  double FA = 0.0;            ///< flow area [m2]
  double FRIC = 0.0;          ///< relative roughness (the constant factor for option 0)
  double FWALL = 0.0, FWANN = 0.0;  ///< wall friction words as the wall friction left them
  int32_t NFF = 1;            ///< friction option of the face
  double CIFN1 = 0.0, CIFN2 = 0.0;  ///< previous separated and dispersed coefficients [kg/m4]
  double CIFN2L = 0.0, CIFN2R = 0.0;  ///< previous dispersed coefficients of the two neighbouring faces
  bool break_end = false;     ///< the end face towards a BREAK
  /// A closed face: the share of the line beyond that holds back the phase coming in
  /// (outlet_standing_share); 0 on an open face.
  double standing_share = 0.0;
  int32_t SIM_MODE = 1;       ///< 2: cooldown, never stratified
  double FIFG = 0.0;          ///< interfacial friction multiplier
  int32_t NSTREAM = 0;        ///< > 0: the handler-library path, HLEV and SCHORD wanted
  double DELT = 0.0;          ///< time step [s]
};

struct TwoFieldClosure {
  Farr<double, 2> CIFN;       ///< (1) separated, (2) dispersed coefficient [kg/m4]
  bool regime_written = false;  ///< false on a blocked face: FMOUT and REGFLG are left alone
  Farr<double, 3> FMOUT;      ///< stratified weight, separated weight, level term [-, -, m/s]
  Farr<int32_t, REGIME_FLAGS> REGFLG;  ///< FLAG_SET where the closure raised a flag, 0 elsewhere
  double FWALL = 0.0, FWANN = 0.0;  ///< the friction words, blended on stratified faces
  bool HLEV_written = false, SCHORD_written = false;
  double HLEV = 0.0;          ///< liquid level of the flat-face geometry [m]
  double SCHORD = 0.0;        ///< interface chord width [m]
};

/// The relaxation factor paired with 0.7, as 1 - 0.7 rounds: 0.30000000000000004.
inline constexpr double RELAX_OLD = 1.0 - 0.7;

/// Two-field interfacial closure and flow regime of one face (see the file comment).
/// A face whose FWALL or FWANN is at least 1e20 is closed to one phase: its friction words,
/// FMOUT and REGFLG are left alone, and its coefficients are those of its face state times
/// standing_share (outlet_standing_share): 0 unless the phase it passes comes in through a
/// line where the closed phase stands. Sources: the closures it calls (friction.h,
/// stratified.h); the void map, bubble size and droplet drag (12/Re (1 + 0.15 Re^0.687),
/// 120 below Re 0.1) are the engine's own. NaN policy: clamps follow lesser/greater; a NaN comparison void is
/// replaced by the other side's.
[[nodiscard]] TwoFieldClosure two_field_interfacial_closure(const TwoFieldFace& f) noexcept;

}  // namespace vtd::prep::closure
