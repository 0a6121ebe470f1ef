// The slug catcher: a separator vessel behind an outlet (BREAK), whose gas pressure is the
// outlet's boundary pressure.
//
// A level controller sets the liquid outflow and a pressure controller the gas outflow,
// each a PID controller on an error in percent; the outflows either run between a minimum
// and a maximum flow with the controller output (specified-flow mode) or pass a liquid and
// a gas outlet valve opened by it (valve mode). The vessel's description is read from the
// keyword file "runfile.ekm" in the process's working directory, again at every call; the
// vessel starts each call from the file's initial level and pressure and is advanced by
// one time step with the inflows the outlet passes in. Only the controller memory carries
// information from one call to the next.
#pragma once

#include <cstdint>
#include <string_view>

#include "cpt.h"
#include "fstring.h"
#include "glb.h"
#include "instance.h"

namespace vtd::components {

/// The keyword file of the slug catcher, opened by its bare name in the working directory.
inline constexpr std::string_view SLUG_CATCHER_FILE = "runfile.ekm";
/// The first file unit tried for it.
inline constexpr int32_t SLUG_CATCHER_UNIT = 50;

/// The slug catcher's pi (full double precision).
inline constexpr double PI_SLUG_CATCHER = 3.141592653589793;

/// One step of the slug catcher for a BREAK.
///
/// Reads and checks the vessel description, sets the vessel up from its initial level and
/// pressure, locates the optional pressure sensor, lets SLUG_C_CONTROL set the outflows
/// and advances the vessel by DELT with the liquid and gas inflows wl, wg [kg/s].
/// p [Pa] out: the new vessel gas pressure. tl [K]: the liquid temperature of the BREAK
/// cell; rol, rov [kg/m3] its liquid and gas densities. error: -1 on any failure, with
/// its text in message (the vessel keeps what the call wrote before it). dump_flag: -1 at
/// a crash-dump step (the vessel state then goes to the history), cleared by the call.
/// done: -1 on entry, 0 once the call has run to its end. Reads TIMET and DELT of glb and,
/// for the sensor, the cell pressures of the component array; GLB is not changed.
void SLUG_C(SLUG_CATCHER_STATE_T& sc, const GLB_T& glb, const CPT_T& cpt, double& p, double tl, double wl,
            double wg, double rol, double rov, int32_t& error, FString<80>& message, int32_t& dump_flag,
            int32_t& done);

/// Mode bit of SLUG_C_CONTROL: set for valve mode, clear for specified-flow mode.
inline constexpr int32_t SLUG_VALVE_MODE = 1;

/// What the controllers see, in their order of use.
struct SlugControlInput {
  double h = 0.0;                ///< liquid level [m]
  double S = 0.0;                ///< measured pressure [Pa]
  double GAS_MAX_FLOW = 0.0, OIL_MAX_FLOW = 0.0, GAS_MIN_FLOW = 0.0, OIL_MIN_FLOW = 0.0;  ///< [kg/s]
  double REQ_LIQ_LEVEL = 0.0;    ///< hr [m]
  double REQ_GAS_PRESS = 0.0;    ///< pr [Pa]
  double LEVEL_PROP_GAIN = 0.0, LEVEL_INTEG_TIM = 0.0, LEVEL_DERIV_TIM = 0.0;  ///< K [-], Ti, Td [s]
  double PRESS_PROP_GAIN = 0.0, PRESS_INTEG_TIM = 0.0, PRESS_DERIV_TIM = 0.0;
  double t = 0.0;                ///< problem time [s]
  double H = 0.0;                ///< height scale: diameter (horizontal) or length (vertical) [m]
  double tp = 0.0;               ///< time of the previous evaluation [s]
  double rhoL = 0.0, rhoG = 0.0; ///< liquid and gas density [kg/m3]
  double LVALVE_PRESSURE = 0.0, GVALVE_PRESSURE = 0.0;  ///< valve downstream pressures [Pa]
  double LVALVE_CV = 0.0, GVALVE_CV = 0.0;              ///< valve flow coefficients
  double T = 0.0;                ///< liquid temperature [K]
  int32_t mode = 0;              ///< SLUG_VALVE_MODE bit
};

/// The level and pressure controllers. Errors in percent: the level error of the usable
/// range (over hr when hr < H/2, else over H - hr), the pressure error of pr. Each output
/// is K e, plus, for t > tp, the trapezoidal integral (K/Ti)(e + e')/2 (t - tp) and the
/// derivative K Td (e - e')/(t - tp); it holds its previous value at t = tp; clipped to
/// [0, 100] %. Outflows [kg/s]: specified-flow mode min + O (max - min)/100; valve mode a
/// square-root valve law in the pressure drop over the outlet valve, 0 when the measured
/// pressure does not exceed the valve's downstream pressure. The memory (previous errors
/// and outputs) is sc's.
void SLUG_C_CONTROL(SLUG_CATCHER_STATE_T& sc, double& liq_out, double& gas_out, const SlugControlInput& in) noexcept;

/// Liquid volume [m3] of a vessel of radius r [m] and length l [m] filled to h [m]:
/// a horizontal cylinder's circular segment, or h / l of the volume when vertical.
[[nodiscard]] double slug_liquid_volume(bool horizontal, double r, double l, double h) noexcept;

/// Liquid level [m] of a vessel of diameter d, length l [m] filled to the fraction f of its
/// volume: linear when vertical, and for a horizontal vessel the stratified level
/// polynomial (linear within 0.001 of empty and full).
[[nodiscard]] double slug_level(bool horizontal, double d, double l, double f) noexcept;

}  // namespace vtd::components
