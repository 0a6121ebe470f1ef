// GLB: the run-control block of an instance.
//
// Sizes of the built network, the run settings copied from the host at every call, time,
// time step and step counter, the outer-iteration state, the step statistics that steer
// the time step, the crash-dump and restart bookkeeping, the run-file directory and the
// input-done flag. Times in seconds; every field is zero in the default record except the
// three per-iteration change limits.
#pragma once

#include <cstdint>

#include "fstring.h"
#include "fvec.h"

namespace vtd {

/// Descriptor of the host pipeline array of the current call: 48-byte elements, one per
/// unit operation, rank 1, lower bound 1. Rebuilt at every call, kept after it.
struct PPL_ARRAY_T {
  void* base = nullptr;       ///< first element
  int64_t elem_len = 0;       ///< 48
  int32_t rank = 0;           ///< 1
  int64_t extent = 0;         ///< max(0, unit-operation count)
  int64_t stride = 0;         ///< 48 bytes
  int64_t lower_bound = 0;    ///< 1
  uint32_t flags = 0;         ///< bit 0: defined

  static constexpr int64_t ELEMENT_BYTES = 48;
  static constexpr uint32_t DEFINED = 1u;
  [[nodiscard]] bool associated() const noexcept { return (flags & DEFINED) != 0; }
  /// Address of element k (1-based).
  [[nodiscard]] void* element(int64_t k) const noexcept {
    return static_cast<char*>(base) + (k - lower_bound) * stride;
  }
};

/// Water options of a three-phase run, filled from the host's property-control options
/// at every call (OWRATIO excepted, which only the face momentum routines write).
struct GLB_PHASE3_T {
  int32_t OW_MIX_OPT = 0;     ///< mixing-rate correlation of the oil-water dispersion: 1 gas-driven, else velocity difference
  int32_t OW_VISC_OPT = 0;    ///< liquid viscosity: 1 volume-weighted (no dispersion effect; forces the
                              ///< dispersion weight to 0), 2 dispersion viscosity (forces the weight
                              ///< to 1), other values weighted by the dispersion weight
  int32_t OW_PATTERN = 0;     ///< oil-water pattern option 1 to 5
  int32_t IFRIC_OPT = 0;      ///< interfacial friction option of three-layer flow
  int32_t OW_PATTERN0 = 0;    ///< the host's value of OW_PATTERN
  int32_t LOWLOCK = 0;        ///< LOGICAL: oil and water locked together
  double HOST_OPTION = 0.0;   ///< a host option (1 by default)
  double INVERSION_CUT = 0.0; ///< water cut at which the continuous liquid changes from oil to water
  double OW_IFRIC_FACTOR = 0.0;  ///< oil-water interfacial friction multiplier of pattern option 4
  double OWRATIO = 0.0;       ///< written by the face momentum routines
};

/// A step attempt is either the ordinary one or the repeat of an attempt that failed. A
/// repeat starts again from the step's old level and keeps what the failed attempt already
/// booked for the step (end flows, wall heat, mixture velocities); the post-solution
/// update that precedes it puts the state of the step's start back instead of moving the
/// new level into the old one.
enum class AttemptMode : int32_t { NORMAL, REPEAT };

/// OITNO outside the outer iteration: the post-solution update of a converged attempt, and
/// the same update in repeat mode after a failed one. OITNO is written to the crash dump,
/// so both values belong to its format; the code reads them through GLB_T's accessors.
inline constexpr int32_t OITNO_UPDATE = -1;
inline constexpr int32_t OITNO_REPEAT = -100;

/// Number of per-component entries of the fixed-size tables of GLB.
inline constexpr int32_t GLB_COMPONENT_SLOTS = 99;

struct GLB_T {
  int32_t THREE_PHASE = 0;     ///< LOGICAL: NPHASE is 3, water data in use
  int32_t NPHASE = 0;          ///< 2 or 3
  int32_t NFLUIDCOMP = 0;      ///< chemical components of the fluid
  int32_t NCOMP = 0;           ///< engine components
  int32_t NSYS = 0;            ///< connected networks
  int32_t NUNK = 0;            ///< size of the junction-system vectors and matrices
  int32_t NNB = 0;             ///< non-boundary components
  int32_t NJUN = 0;            ///< junctions
  int32_t ROUTINE_CODE = 0;
  int32_t NJUNSYS_SUM = 0;
  int32_t NJUNSYS_MAX = 0;
  int32_t SIM_MODE = 0;        ///< 0 state write-back only, 1 transient, 2 cooldown, 3 forced and 4 improved mass conservation
  int32_t MAX_ITS = 0;         ///< outer iterations per step attempt
  int32_t ZERO_P_PROPS = 0;
  int32_t NO_STEP_CONTROL = 0;
  int32_t OITNO_PREV = 0;      ///< OITNO at the start of a step attempt; see attempt_mode()
  int32_t OUTER_RESTART = 0;
  int32_t OITNO_RESTART = 0;
  int32_t VEL_INLET_UOP = 0;   ///< zero-based unit operation with a velocity inlet
  int32_t NSTREAM = 0;         ///< >= 1: properties from the handler library; 0: tables
  double DPMAX_FRAC = 0.05;    ///< largest relative pressure change per outer iteration
  double DTVMAX_FRAC = 0.05;   ///< same for the gas temperature
  double DTLMAX_FRAC = 0.05;   ///< same for the liquid temperature
  double DELT = 0.0;           ///< time step [s]
  double TIMET_LAST = 0.0;     ///< copy of TIMET [s]
  double CONV_CRIT = 0.0;      ///< convergence limit on the relative pressure change
  double COURANT_RATE_OLD = 0.0;  ///< [1/s]
  double COURANT_RATE = 0.0;      ///< [1/s]
  double MIN_DT = 0.0;         ///< [s]; -1 marks the end of the window
  double MAX_DT = 0.0;         ///< [s]
  double END_TIME = 0.0;       ///< end of the host's window [s]
  double DELT_WALL = 0.0;      ///< [s]
  double DUMP_TIME = 0.0;      ///< [s]
  double DELT_TRIP = 0.0;      ///< [s]
  double DELT_PREV = 0.0;      ///< [s]; at the first step of a call the new step itself
  /// Length of the last accepted step, kept across calls; 0 before the first. The end flows
  /// a step leaves passed over this time, so the step preparation weights them with it when
  /// it adds them to FLOWDT [s].
  double DELT_ACCEPTED = 0.0;
  double DTL_MAX = 0.0;        ///< [K]
  double DTW_MAX = 0.0;        ///< [K]
  double DTV_MAX = 0.0;        ///< [K]
  double DTWALL_MAX = 0.0;     ///< [K]
  double DPREL_MAX = 0.0;      ///< [-]
  double QWALL_IN = 0.0;       ///< heat from the fluid to the walls in the step
  double QWALL_OUT = 0.0;      ///< heat from the walls to the surroundings in the step
  double TIMET = 0.0;          ///< problem time [s]
  double DT_WANTED = 0.0;      ///< step chosen before the clip to END_TIME [s]
  double FIFG = 0.0;
  Farr<int32_t, 2> DUMP_SLOT_STEP;  ///< NSTEP of the last dump per slot; 0 unusable
  int32_t NEXT_DUMP_SLOT = 0;
  int32_t RESTART_COUNT = 0;
  int32_t CHOSEN_DUMP_SLOT = 0;
  int32_t DUMP_STEP = 0;
  int32_t NADINT = 0;          ///< crash-dump interval in steps (0: none)
  int32_t MAXAUTO = 0;         ///< automatic restarts per call
  double SAVED_MAX_DT = 0.0;   ///< [s]
  double NEXT_RECOVERY_TIME = 0.0;  ///< [s]
  double RECOVERY_STEP = 0.0;  ///< [s]
  double ARFRCT = 0.0;         ///< time-step reduction of a restart
  double RECOV_FACTOR = 0.0;   ///< growth of MAX_DT during recovery
  int32_t BOTH_SLOTS_WRITTEN = 0;    ///< LOGICAL
  int32_t RESTART_REQUESTED = 0;     ///< LOGICAL
  int32_t RECOVERY_MODE = 0;         ///< LOGICAL
  int32_t RECOVERY_CREDIT_USED = 0;  ///< LOGICAL
  int32_t NSTEP = 0;           ///< accepted steps of the call
  int32_t OITNO = 0;           ///< outer-iteration number; see update_mode()
  int32_t ITER_STAT = 0;
  double DPREL_ITER = 0.0;
  // Per-component tables kept for the state listing and the slug catcher. Nothing fills
  // them, so they hold zeros (type 0 makes the listing skip the component).
  Farr<int32_t, GLB_COMPONENT_SLOTS> LEGACY_TYPE;        ///< 1 inflow, 2 outflow, 3 pipe, 4 valve
  Farr<int32_t, GLB_COMPONENT_SLOTS> LEGACY_OCCURRENCE;  ///< occurrence number of its kind
  Farr<int32_t, GLB_COMPONENT_SLOTS> LEGACY_UPSTREAM;    ///< component before it
  Farr<int32_t, GLB_COMPONENT_SLOTS> LEGACY_DOWNSTREAM;  ///< component after it
  Farr<double, GLB_COMPONENT_SLOTS> LEGACY_VALUE;
  Farr<Farr<double, GLB_COMPONENT_SLOTS>, 4> INITIAL_FLOW_SUMS;  ///< integrated boundary flows
  PPL_ARRAY_T PPL_ARRAY;
  Fptr<GLB_PHASE3_T> PHASE3;
  FString<256> TEMPDIR;        ///< run-file directory with its separator
  int32_t INPUT_DONE = 0;      ///< LOGICAL: network arrays exist and were built
  Fvec<int32_t> IDARRAY;       ///< chemical component identifiers (handler runs)
  Fvec<double> MWARRAY;        ///< molar masses (handler runs)

  /// Mode of the post-solution update that runs with this OITNO: REPEAT puts the step's
  /// start back after a failed attempt, NORMAL moves the new level into the old one.
  [[nodiscard]] AttemptMode update_mode() const noexcept {
    return OITNO == OITNO_REPEAT ? AttemptMode::REPEAT : AttemptMode::NORMAL;
  }
  /// Sets OITNO for a post-solution update of mode m.
  void start_update(AttemptMode m) noexcept { OITNO = m == AttemptMode::REPEAT ? OITNO_REPEAT : OITNO_UPDATE; }
  /// Mode of the step attempt under way (preparation and outer iteration): a repeat when
  /// the update before it was the repeat mode, which OITNO_PREV keeps.
  [[nodiscard]] AttemptMode attempt_mode() const noexcept {
    return OITNO_PREV == OITNO_REPEAT ? AttemptMode::REPEAT : AttemptMode::NORMAL;
  }
};

/// DELT as GLB_DEFAULTS leaves it; also the marker of "no step taken yet" in messages.
inline constexpr double DELT_UNSET = 1e-14;

/// Resets the run counters and flags of a call; changes nothing else.
void GLB_DEFAULTS(GLB_T& glb) noexcept;

}  // namespace vtd
