// Main pass of the two-phase (gas and liquid) hydraulic step.
//
// For every cell of the current component the pass linearises the gas and liquid mass
// balances and, with the energy equation on, the energy balances around the current
// iterate, with the face velocities written through the changes of the pressure
// differences across the cell's faces. It solves the cell's small block for the responses
// of the pressure, void fraction and temperature changes to those differences, leaves them
// in the cell's words for the final pass, and then eliminates the component's cells onto
// its end junctions and adds its rows to the network system.
//
// Block order by the energy option: 2 (gas and liquid mass) without energy; 3 with one
// energy equation in a pipe or valve (mixture energy with one temperature change); 4 with
// one energy equation in a tee or separator (a temperature tie and the mixture energy) and
// with two energy equations (gas energy and mixture energy). A cell that holds one phase
// only and gains nothing of the other is taken in a homogeneous form: one mixture mass
// row, a row that pins the void fraction to 0 or 1, and (order 4) a row that ties the two
// temperatures.
#pragma once

#include <cstdint>

#include "end_state.h"
#include "fvec.h"
#include "solver/outer_work.h"

namespace vtd::solver {

/// The two-phase main pass of the current component of w.CPT; the arguments are those of
/// SolutionPasses::MAIN_PASS_2PH. A cell block that cannot be solved (an order-2 block
/// with a zero or non-finite determinant, a pivoting LU that meets a zero pivot, responses
/// that are not finite) or an elimination that fails writes nothing more and raises
/// w.ITER_ABORT_FLAG with one warning: the attempt is repeated with a smaller step.
void MAIN_PASS_2PH(OUTER_WORK& w, END_STATE L, END_STATE R, Fvec<double>& DVB, FmatView<double> AOU, int32_t n,
                   int32_t m, int32_t nwall, int32_t mode);

/// The friction dissipation's velocity profile integral of a cell between face velocities
/// x and y: |(y^4 - s(x) s(y) x^4) / (y - x)|, or its limit form when |y - x| < 1e-6
/// (s(v) = 1 for v >= 0, else -1).
[[nodiscard]] double dissipation_profile(double x, double y) noexcept;

/// The wall friction factor of a phase across a cell, as far as it turns the phase's flow
/// into heat, from the factors f1, f2 and velocities v1, v2 of its two faces.
///
/// A factor is a face's shear over its dynamic pressure, so it means something only with
/// its own face's velocity: where a phase all but stops at one face, the two-phase
/// multiplier there gives a factor thousands of times the other face's, for the same
/// shear. The plain mean of the factors, spread over the cell's velocities, paired that
/// factor with the other face's flow: gigawatts of heat per cubic metre beside a liquid
/// slowing to a few centimetres per second, a thermal runaway within a second. Weighted by
/// the faces' dynamic pressures the mean keeps the faces' shears (and is the plain mean
/// where the factors agree).
///
/// A factor at the blocking value is no friction at all: it holds the phase at rest there
/// (a separator's liquid at its gas outlet, its gas at its liquid outlet), and a phase held
/// at rest does no work.
[[nodiscard]] double dissipation_wall_factor(double f1, double v1, double f2, double v2) noexcept;

/// The mass of a cell that follows a shift of the equilibrium split in the phase-change
/// relaxation (two- and three-phase runs alike), from the gas mass mv and the liquid (oil)
/// mass ml of the cell and the split x it followed up to the step (MLO): the largest
/// mixture at the split x that the phases present can form, min(mv / (1 - x), ml / x); the
/// cell's whole hydrocarbon mass when x is a single phase (at or beyond XL_MIN or XL_MAX,
/// the limits the tables hold it to) or the cell holds its phases at that split, as a cell
/// that follows the split does.
///
/// A shift of the split moves the phases of a mixture in equilibrium. Of a cell that holds
/// more of one phase than its split has, the excess takes no part: taken over the whole
/// mass, the shift of a lean fluid's split past its maximum evaporated a line full of
/// liquid as if it were nine parts gas, the gas made needed more room than the pressure
/// rise that made it gave back, and the cell's equations had no solution at any step size.
[[nodiscard]] double equilibrium_mixture(double mv, double ml, double x) noexcept;

/// How the mixture of equilibrium_mixture grows with each phase's mass: d/dmv and d/dml.
/// Where the mixture is set by the scarcer phase (a trace of gas in a liquid far from its
/// split), the gas a shift of the split makes grows with the gas already there, and so with
/// the cell's gas holdup and pressure within the step.
/// The gas's part of the room a cell's storage gives per pascal of pressure fall: gas_room
/// [m3/Pa] from its gas (expansion and the gas its transfer makes), liquid_room from its
/// liquid (compressibility, less the liquid the transfer takes). 0 without gas room or
/// where the two are not finite.
[[nodiscard]] double gas_share(double gas_room, double liquid_room) noexcept;

/// The room of gas_share's two parts together [m3/Pa] (a part below nothing counts as
/// nothing, as there), and gas_per_fraction, the gas's volume per unit of its fraction at
/// the iterate's density [m3]; each 0 where it is not finite or not positive.
[[nodiscard]] CellResponse::StorageRoom storage_room(double gas_room, double liquid_room,
                                                     double gas_per_fraction) noexcept;

/// How a liquid's volume fraction grows per pascal of pressure fall at the mass its row
/// holds: per_p is the row's pressure entry, per_fraction its entry for that liquid's
/// fraction (the mass a unit of it holds). 0 where the quotient is not finite.
[[nodiscard]] double liquid_growth(double per_p, double per_fraction) noexcept;

struct MixtureSlope {
  double per_gas = 0.0;
  double per_liquid = 0.0;
};
[[nodiscard]] MixtureSlope equilibrium_mixture_slope(double mv, double ml, double x) noexcept;

/// The gas that a cell which started the step with no gas at all (mv_start, its gas mass at
/// the step's start, 0) gives off as its pressure falls in the step, in the phase-change
/// relaxation (two- and three-phase runs alike), and its responses. Such a cell holds its
/// fluid as one phase, whatever the split of the table's mixture, and the
/// tables give that liquid as the liquid in equilibrium at the cell's pressure and
/// temperature, a liquid at its bubble point: it boils as its pressure falls, as a cell
/// whose split is single-phase does (equilibrium_mixture moves the whole mass there). It
/// gives off the fall of the split that the pressure's fall below the step's start makes:
/// k * ml * dxldp * fall, k the relaxation's share of the step; the block takes its slope
/// only where the iterate has fallen below the start (fall > 0): at the start the line
/// bends, and which way the pressure goes is not known there. Only where the split falls
/// with the pressure (dxldp > 0): where it falls as the pressure rises (a lean fluid past its
/// maximum, whose mixture's liquid dissolves into its gas) the liquid has no gas to dissolve
/// into. Once gas is there, the mixture it forms at the split follows the split. Left out, a
/// line full of a lean fluid's liquid drained from a closed end lost pressure only by the
/// liquid's expansion and fell below any table instead of opening a cavity of its gas.
struct LiquidBoil {
  double g = 0.0;           ///< liquid to gas [kg] in the step
  double dg_dp = 0.0;       ///< per pascal of the cell's pressure
  double per_gas = 0.0;     ///< per kilogram of gas the cell holds
  double per_liquid = 0.0;  ///< per kilogram of liquid
};
[[nodiscard]] LiquidBoil gas_free_liquid_boil(double mv_start, double ml, double x, double dxldp, double fall,
                                            double k) noexcept;

/// One stream entering a cell, as the convective interphase transfer sees it.
struct TransferInflow {
  double mass = 0.0;   ///< mass entering through the face in the step [kg]; at or below 0 none enters
  double xl = 0.0;     ///< the donor's equilibrium liquid mass fraction
  double dxldp = 0.0;  ///< its pressure derivative [1/Pa]; 0 for a donor whose state is given (a boundary)
  /// the mass's response to the change of the pressure difference across its face [kg/Pa]:
  /// the flow moves with it
  double per_face = 0.0;
};

/// The convective interphase transfer of a cell and its linearisation.
///
/// Fluid that enters a cell carries its donor's equilibrium split and takes the cell's:
/// the gas gained is the sum over the entering streams of mass x (xl_donor - xl). The
/// cell's own split moves with the cell's pressure, each donor's with the donor's, and the
/// donor's pressure change is the cell's plus the change of the difference across the face
/// between them (donor less cell), the face's column of the cell's block. Taken with the
/// cell's part alone, a transfer of a few tens of kilograms against a split that moves with
/// the pressure leaves the block too stiff or too soft by the donor's part, and each outer
/// iteration takes back only a share of the pressure error (a linear crawl); with both the
/// block is the derivative of the balance it solves. Each entering mass moves with the
/// difference across its face as its flow does (per_face); the three-phase pass gives it,
/// the two-phase pass holds the masses at the iterate.
struct ConvectiveTransfer {
  double g = 0.0;       ///< gas gained from the liquid [kg]
  double inflow = 0.0;  ///< the mass entering: g moves by -inflow per unit of the cell's own split
  /// g's response to the change of the pressure difference across the face of each stream
  /// (in the order of the streams given)
  double dg_df[3] = {0.0, 0.0, 0.0};
  /// g's response to the same changes through the mass each stream brings in, its donor's
  /// split held: the flow moves with the difference across its face, not with the cell's
  /// own pressure
  double dg_dflow[3] = {0.0, 0.0, 0.0};
  /// g's response to the cell's pressure, its split moving by dxldp per pascal, with every
  /// donor moving with the cell.
  [[nodiscard]] double dg_dp(double dxldp) const noexcept { return -inflow * dxldp + dg_df[0] + dg_df[1] + dg_df[2]; }
};

/// The convective transfer of a cell at split xl from up to three entering streams.
[[nodiscard]] ConvectiveTransfer convective_transfer(double xl, const TransferInflow (&in)[3]) noexcept;

}  // namespace vtd::solver
