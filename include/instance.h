// INSTANCE_RECORD: one simulation of the host, its blocks in their fixed order.
#pragma once

#include <cstdint>

#include "cpt.h"
#include "gen.h"
#include "glb.h"
#include "pig.h"
#include "tab.h"

namespace vtd {

/// State of the slug-catcher vessel shared by all outlets of an instance.
struct SLUG_CATCHER_STATE_T {
  double LEVEL = 0.0;         ///< liquid height [m]
  double LIQ_VOLUME = 0.0;    ///< [m3]
  double GAS_MASS = 0.0;      ///< [kg]
  double LIQ_MASS = 0.0;      ///< [kg]
  double GAS_PRESS = 0.0;     ///< [Pa]
  double LIQ_OUT_FLOW = 0.0;  ///< liquid outflow of the last step
  double GAS_OUT_FLOW = 0.0;  ///< gas outflow of the last step
  int32_t ACTIVE = 0;         ///< LOGICAL: a BREAK with a slug catcher ran
};

/// Scratch record of the component being processed by the per-component passes.
struct CURCOMP_T {
  int32_t INDEX = 0;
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
