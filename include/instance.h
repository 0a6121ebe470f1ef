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

/// Work record of the component being processed by the per-component passes: sixteen
/// integer words followed by twenty-eight real words. The drivers of the passes fill the
/// named words; the unnamed real words are work values of the passes.
struct CURCOMP_T {
  Farr<int32_t, 16> IWORD;
  Farr<double, 28> RWORD;

  int32_t& IENDR() noexcept { return IWORD(1); }   ///< end code of the right end (0 FILL, 2 BREAK, -1 earlier, +1 later)
  int32_t& IENDL() noexcept { return IWORD(2); }   ///< end code of the left end
  int32_t& IENDS() noexcept { return IWORD(3); }   ///< end code of a TEE/SEPAR side end
  int32_t& ILO() noexcept { return IWORD(4); }     ///< first cell of the main line
  int32_t& ISYS() noexcept { return IWORD(5); }    ///< current system
  int32_t& ICSYS() noexcept { return IWORD(6); }   ///< position within the system, boundaries included
  int32_t& IPASS() noexcept { return IWORD(7); }   ///< pass of the step preparation, 1 or 2
  int32_t& JCELLC() noexcept { return IWORD(8); }  ///< TEE/SEPAR: copy of JCELL3; 0 otherwise
  int32_t& JNL() noexcept { return IWORD(9); }     ///< junction variables of the left, right, side end
  int32_t& JNR() noexcept { return IWORD(10); }
  int32_t& JNS() noexcept { return IWORD(11); }
  int32_t& JEQL() noexcept { return IWORD(12); }   ///< their rows in the junction-system right-hand sides
  int32_t& JEQR() noexcept { return IWORD(13); }
  int32_t& JEQS() noexcept { return IWORD(14); }
  int32_t& JFSIDE() noexcept { return IWORD(16); } ///< TEE/SEPAR: first face of the side branch

  double& SIRGL() noexcept { return RWORD(7); }    ///< TEE/SEPAR work copies of BFV1, BFL1, BFV2, BFL2
  double& SIRLL() noexcept { return RWORD(8); }
  double& SIRGR() noexcept { return RWORD(9); }
  double& SIRLR() noexcept { return RWORD(10); }
  double& SGNL() noexcept { return RWORD(13); }    ///< orientation factors of the left, right, side end
  double& SGNR() noexcept { return RWORD(14); }
  double& SGNS() noexcept { return RWORD(15); }
  double& SIMFL() noexcept { return RWORD(20); }   ///< TEE/SEPAR side momentum factors
  double& SIMFR() noexcept { return RWORD(21); }
  double& SIRWL() noexcept { return RWORD(24); }   ///< TEE/SEPAR work copies of BFW1, BFW2
  double& SIRWR() noexcept { return RWORD(25); }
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
