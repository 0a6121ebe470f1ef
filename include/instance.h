// INSTANCE_RECORD: one simulation of the host, its blocks in their fixed order.
#pragma once

#include <cstdint>

#include "cpt.h"
#include "gen.h"
#include "glb.h"
#include "pig.h"
#include "tab.h"

namespace vtd {

/// The slug catcher: a separator vessel behind an outlet whose gas pressure becomes the
/// outlet's boundary pressure. One per instance, shared by every BREAK of the network. The
/// input copies are refreshed from the keyword file at every call; the vessel state is
/// what the last call left.
struct SLUG_CATCHER_STATE_T {
  int32_t IHIST = 0;          ///< slot counter of the history arrays
  int32_t SENSOR_COMP = 0;    ///< component index of the sensor pipe
  int32_t SENSOR_CELL1 = 0;   ///< first sensor cell
  int32_t SENSOR_CELL2 = 0;   ///< last sensor cell
  /// Two-slot history of the vessel state at crash-dump steps, and the problem time [s].
  Farr<double, 2> LEVEL_HIST, LIQ_VOLUME_HIST, GAS_MASS_HIST, LIQ_MASS_HIST, GAS_PRESS_HIST, TIME_HIST;
  double LEVEL = 0.0;         ///< liquid height [m]
  double LIQ_VOLUME = 0.0;    ///< [m3]
  double GAS_MASS = 0.0;      ///< [kg]
  double LIQ_MASS = 0.0;      ///< [kg]
  double GAS_PRESS = 0.0;     ///< [Pa]
  // Input copies.
  double DIAMETER = 0.0;      ///< [m]
  double LENGTH = 0.0;        ///< [m]; the height of a vertical vessel
  double GAS_MAX_FLOW = 0.0;  ///< gas outflow at 100 % controller output [kg/s]
  double OIL_MAX_FLOW = 0.0;  ///< liquid outflow at 100 % [kg/s]
  double GAS_MIN_FLOW = 0.0;  ///< gas outflow at 0 % [kg/s]
  double OIL_MIN_FLOW = 0.0;  ///< liquid outflow at 0 % [kg/s]
  double REQ_LIQ_LEVEL = 0.0; ///< level set point [m]
  double REQ_GAS_PRESS = 0.0; ///< pressure set point [Pa]
  double LEVEL_PROP_GAIN = 0.0;
  double LEVEL_INTEG_TIM = 0.0;  ///< [s]
  double PRESS_PROP_GAIN = 0.0;
  double PRESS_INTEG_TIM = 0.0;  ///< [s]
  double INITIAL_LIQ_LEVEL = 0.0;  ///< [m]
  double INITIAL_GAS_PRESS = 0.0;  ///< [Pa]
  double RADIUS = 0.0;        ///< DIAMETER / 2 [m]
  double VESSEL_VOLUME = 0.0; ///< [m3]
  double GAS_VOLUME = 0.0;    ///< VESSEL_VOLUME - LIQ_VOLUME [m3]
  double LIQ_OUT_FLOW = 0.0;  ///< liquid outflow set by the level controller [kg/s]
  double GAS_OUT_FLOW = 0.0;  ///< gas outflow set by the pressure controller [kg/s]
  double LEVEL_DERIV_TIM = 0.0;  ///< [s]
  double PRESS_DERIV_TIM = 0.0;  ///< [s]
  int32_t BREAK_MARK = 0;     ///< -1 once a BREAK has called the slug catcher; the state listing shows the vessel then
  int32_t INIT_DONE = 0;      ///< 0: the vessel starts from the initial level and pressure at each call
  int32_t SETUP_MARK = 0;     ///< -1 from entry until the vessel masses are set
  int32_t SENSOR_ON = 0;      ///< -1 when a pressure sensor was located
  int32_t HORIZONTAL = 0;     ///< LOGICAL: horizontal vessel
  FString<80> SC_NAME;        ///< "SLUGCATCHER" once a sensor entity was found
  FString<80> SV_NAME, SV_TYPE, SV_COMP, SV_LOC1, SV_LOC2, SV_FORM;  ///< the sensor's texts
  /// Controller memory from one evaluation to the next: the previous level and pressure
  /// errors [%] and the previous liquid and gas controller outputs [%].
  double LEVEL_ERROR_PREV = 0.0;
  double PRESS_ERROR_PREV = 0.0;
  double LIQ_OUTPUT_PREV = 0.0;
  double GAS_OUTPUT_PREV = 0.0;
};

/// The two passes every per-component driver makes over the components of a system, in
/// solution order; CURCOMP.IPASS holds the current one. In the step preparation, the outer
/// iteration and the post-solution update, FIRST eliminates each component's own unknowns
/// and writes its rows of the junction systems, which are solved after the system's last
/// component; SECOND takes the junction solution back into every component. In the
/// component initialisation, FIRST sets each component up and numbers the junctions,
/// SECOND completes the ends from the records their owners wrote.
enum class Pass : int32_t { FIRST = 1, SECOND = 2 };

/// Work record of the component being processed by the per-component passes: sixteen
/// integer words followed by twenty-eight real words. The drivers of the passes (component
/// initialisation, step preparation, outer iteration, post-solution update) fill the named
/// words; the unnamed real words are work values of the passes.
struct CURCOMP_T {
  Farr<int32_t, 16> IWORD;
  Farr<double, 28> RWORD;

  /// End flags: 1 this component owns the junction, -1 the neighbour (earlier in the
  /// solution order) owns it, 0 a FILL beyond the end, 2 a BREAK beyond it.
  int32_t& KENDR() noexcept { return IWORD(1); }
  int32_t& KENDL() noexcept { return IWORD(2); }
  int32_t& KENDS() noexcept { return IWORD(3); }   ///< side end of a TEE/SEPAR
  int32_t& ICELL1() noexcept { return IWORD(4); }  ///< first cell of the main line (1)
  int32_t& ISYS() noexcept { return IWORD(5); }    ///< current system
  int32_t& ICSYS() noexcept { return IWORD(6); }   ///< 1-based position of the component within its system
  int32_t& IPASS() noexcept { return IWORD(7); }   ///< the pass (Pass), read through pass()
  [[nodiscard]] Pass pass() const noexcept { return static_cast<Pass>(IWORD(7)); }
  void set_pass(Pass p) noexcept { IWORD(7) = static_cast<int32_t>(p); }
  int32_t& JCELLC() noexcept { return IWORD(8); }  ///< TEE/SEPAR: junction cell (main-line face ahead of the branch); 0 otherwise
  /// Junction indices of the left, right and side end (per-system junction numbers);
  /// 0 towards a boundary.
  int32_t& JIDXL() noexcept { return IWORD(9); }
  int32_t& JIDXR() noexcept { return IWORD(10); }
  int32_t& JIDXS() noexcept { return IWORD(11); }
  /// The same plus the system's row offset: rows of the stacked right-hand sides.
  int32_t& IROWL() noexcept { return IWORD(12); }
  int32_t& IROWR() noexcept { return IWORD(13); }
  int32_t& IROWS() noexcept { return IWORD(14); }
  int32_t& NNBSYS() noexcept { return IWORD(15); } ///< non-boundary components of the system
  int32_t& JFSIDE() noexcept { return IWORD(16); } ///< TEE/SEPAR: side face

  /// TEE/SEPAR branch momentum-transfer ratios: work copies of BFL1, BFV1, BFL2, BFV2
  /// (and BFW1, BFW2 of the water record).
  double& BMTV1() noexcept { return RWORD(7); }
  double& BMTL1() noexcept { return RWORD(8); }
  double& BMTV2() noexcept { return RWORD(9); }
  double& BMTL2() noexcept { return RWORD(10); }
  double& SGNL() noexcept { return RWORD(13); }    ///< orientation factors of the left, right, side end
  double& SGNR() noexcept { return RWORD(14); }
  double& SGNS() noexcept { return RWORD(15); }
  /// Mass inflow rates from a boundary at the left and right end [kg/s], liquid, gas and
  /// water: the eight words 16..23 (with the side momentum factors between them) are
  /// cleared together.
  double& BINLL() noexcept { return RWORD(16); }
  double& BINLR() noexcept { return RWORD(17); }
  double& BINVL() noexcept { return RWORD(18); }
  double& BINVR() noexcept { return RWORD(19); }
  double& SIMFL() noexcept { return RWORD(20); }   ///< TEE/SEPAR side momentum factors
  double& SIMFR() noexcept { return RWORD(21); }
  double& BINWL() noexcept { return RWORD(22); }
  double& BINWR() noexcept { return RWORD(23); }
  double& BMTW1() noexcept { return RWORD(24); }
  double& BMTW2() noexcept { return RWORD(25); }
};

/// Host option words, copied from the host settings at every call.
struct HOST_OPTIONS_T {
  int32_t DISSIPATION = 0;
  int32_t CHOKED_FLOW = 0;
  int32_t IENERGY = 0;
  int32_t NJUNROW = 0;        ///< next free row of GEN.JUN
  int32_t PHASE_CHANGE = 0;
  double MAXVOL = 0.0;        ///< largest volume change
  double RXTRPH = 0.0;        ///< relaxation factor
};

/// Whether the phases exchange mass in a run of this PHASE_CHANGE option: 0 makes no
/// transfer, and 4 is a limit of the three-phase pass that the two-phase pass takes as 0.
[[nodiscard]] inline bool PHASES_EXCHANGE_MASS(int32_t phase_change, bool three_phase) noexcept {
  return phase_change != 0 && (three_phase || phase_change != 4);
}

namespace output_row {  // words of OUTPUT_SCHEDULE
inline constexpr int32_t NEXT_OUTPUT = 1;
inline constexpr int32_t OUTPUT_INTERVAL = 2;
inline constexpr int32_t RECOVERY_INTERVAL = 3;
inline constexpr int32_t TRACE_INTERVAL = 4;
inline constexpr int32_t NEXT_TRACE = 5;
}  // namespace output_row

struct INSTANCE_RECORD {
  Farr<double, 4> ALPCHG;                ///< void-fraction change extremes of the step
  SLUG_CATCHER_STATE_T SLUG_CATCHER_STATE;
  Farr<double, 5> OUTPUT_SCHEDULE;
  CURCOMP_T CURCOMP;
  TAB_T TAB;
  CPT_T CPT;
  GLB_T GLB;
  GEN_T GEN;
  PIG_TABLE_T PIG_TABLE;
  HOST_OPTIONS_T HOST_OPTIONS;
};

}  // namespace vtd
