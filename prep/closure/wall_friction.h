// Wall friction and form losses of one face.
//
// FWALL is the liquid's (three-phase: the oil's) wall-friction coefficient and FWANN the
// gas's, non-zero only above a void of 0.9. Both are dimensionless, the pressure gradient
// of a phase being FW rho u^2 / D_h: twice a Fanning factor times a two-phase multiplier,
// plus form-loss coefficients scaled by D_h over the two cells' summed length.
//
// The face model below is the one body of every wall-friction routine; the routines that
// visit a component's faces only gather the two sides of each face (cells or end states)
// and store the result.
#pragma once

#include <cstdint>

#include "prep/closure/common.h"

namespace vtd::prep::closure {

/// One side of a face: a cell, or the end state of the neighbouring component.
struct WallSide {
  double DX = 0.0;      ///< length [m]
  double VOL = 0.0;     ///< volume [m3]
  double ROM = 0.0;     ///< mixture density [kg/m3]
  double ALP = 0.0;     ///< void fraction [-]
  double ROV = 0.0;     ///< gas density [kg/m3]
  double ROL = 0.0;     ///< liquid (oil) density [kg/m3]
  double VISV = 0.0;    ///< gas viscosity [Pa s]
  double VISL = 0.0;    ///< liquid (oil) viscosity [Pa s]
  double OILALP = 0.0;  ///< oil fraction [-] (three-phase)
  double ROWAT = 0.0;   ///< water density [kg/m3] (three-phase)
  double VISWAT = 0.0;  ///< water viscosity [Pa s] (three-phase)
  /// An end state rather than a cell: when its liquid viscosity (or, three-phase, its
  /// liquid or water viscosity) is 0 the face takes all viscosities of this side from the
  /// other side, the segment's cell next to the end.
  bool end = false;
};

/// Which family member evaluates the face: what form loss it applies, what roughness the
/// two-field loss codes take and what an option of 100 or more does.
enum class WallFamily {
  PIPE3,   ///< three-phase PIPE/VALVE: standard form loss for every negative option
  PIPE2,   ///< two-field PIPE/VALVE: standard loss for -1..-89, specified loss for -90 and below;
           ///< -91 smooth, -92 and below the neighbouring face's roughness
  BRANCH,  ///< TEE and SEPAR faces (both phase models): no form loss
};

struct WallFace {
  int32_t NFF = 1;           ///< friction option: |NFF| 0 constant factor, 1 smooth, >= 2 rough, >= 100 none
  WallFamily family = WallFamily::PIPE2;
  bool phase3 = false;       ///< three-phase run (oil and water liquids)
  double VM = 0.0;           ///< old mixture velocity VM(1) [m/s]
  double VL = 0.0;           ///< old liquid (oil) velocity VL(1) [m/s]
  double VW = 0.0;           ///< old water velocity VW(1) [m/s] (three-phase)
  double HD = 0.0;           ///< hydraulic diameter [m]
  double FA = 0.0;           ///< flow area [m2]
  double FRIC = 0.0;         ///< relative roughness; the loss coefficient of the specified-loss codes
  double FRIC_NEIGHBOUR = 0.0;  ///< FRIC of the neighbouring face (two-field codes -92 and below)
  int32_t OW_VISC_OPT = 0;   ///< 1 cut-weighted liquid viscosity, otherwise the dispersion viscosity
  double INVERSION_CUT = 0.0;  ///< water cut of phase inversion [-]
  WallSide L, R;             ///< the two sides
};

struct WallFriction {
  double FWALL = 0.0;        ///< liquid (oil) wall-friction coefficient [-]
  double FWANN = 0.0;        ///< gas wall-friction coefficient [-]
  bool clears_FWWAT = false; ///< three-phase face above a void of 0.9: FWWAT := 0; otherwise FWWAT is left
};

/// Wall friction of one face.
/// Option 0: FWALL = FWANN = 0 (the constant factor is added by constant_factor_friction).
/// Otherwise: volume-weighted face averages of the two sides; liquid properties (three
/// phases: the liquid's water share lambda from the phase fluxes, the dispersion
/// viscosity unless OW_VISC_OPT is 1); gas mass fraction x (0 below a void of 0.001);
/// mixture viscosity 1/mu_m = x/mu_g + (1 - x)/mu_L (W. H. McAdams et al., Trans. ASME 64
/// (1942) 193); multiplier (1 - x)^2 (mu_L/mu_m)^-0.2 / (1 - alpha) below a void of 0.9,
/// an annular blend up to 0.99, 1 above; fw = 2 Phi FANNING_FRICTION(Re_m, eps), blended
/// towards the liquid-only factor below a void of 0.01. |NFF| >= 100: no wall friction.
/// A negative option adds the family's form loss: the standard loss K = 0.8 r^2 - 1.3 r +
/// 0.5 (contraction, r = FA/A_upstream) or (1 - FA/A_downstream)^2 (Borda-Carnot, nearly
/// equal areas), subtracted as K D_h/(DX_L + DX_R) (a positive K lowers fw); the specified
/// loss adds (FRIC - (1 - r)^2) D_h/(DX_L + DX_R) whatever the flow direction.
/// Above a void of 0.9 the gas takes FWANN = fw (21 - 20 alpha)(10 alpha - 9)^2, the face
/// void deciding also for a face without wall friction. Every viscosity is floored at 1e-9.
/// Sources: Fanning factor as FANNING_FRICTION; the multiplier and the annular blend are
/// the engine's own fits. A NaN void takes the multiplier 1 and no gas share.
[[nodiscard]] WallFriction wall_friction_face(const WallFace& face) noexcept;

/// The constant-factor rule of the segment preparation for a face of option 0, applied
/// after wall_friction_face: two-field FWALL += FRIC and, at a face void abar >= 0.9 with
/// FRIC <= 1e20, FWANN += (21 - 20 abar) FRIC (10 abar - 9)^2; three-phase FWALL, FWANN
/// and FWWAT all 0.01.
struct ConstantFactor {
  double FWALL, FWANN, FWWAT;
};
[[nodiscard]] ConstantFactor constant_factor_friction(double FWALL, double FWANN, double FWWAT, double FRIC,
                                                      double abar, bool phase3) noexcept;

/// FWANN of an end face as the closed-end rule leaves it: CLOSED_END_MARK when row 35 of
/// the end state holds exactly CLOSED_END_MARK, else unchanged.
[[nodiscard]] inline double closed_end_fwann(double FWANN, double end_row35) noexcept {
  return end_row35 == CLOSED_END_MARK ? CLOSED_END_MARK : FWANN;
}

}  // namespace vtd::prep::closure
