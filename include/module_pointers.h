// MODULE_POINTERS: the addresses of the blocks of the instance being integrated, set at
// the start of a host call and cleared at its end (engine().MODULE_POINTERS).
#pragma once

#include <cstdint>

#include "instance.h"

namespace vtd {

/// Addresses of the blocks of the instance being integrated; null outside a call.
struct MODULE_POINTERS_T {
  Farr<double, 4>* ALPCHG = nullptr;
  SLUG_CATCHER_STATE_T* SLUG_CATCHER_STATE = nullptr;
  GLB_T* GLB = nullptr;
  int32_t* NJUNROW = nullptr;
  int32_t* PHASE_CHANGE = nullptr;
  Farr<double, 5>* OUTPUT_SCHEDULE = nullptr;
  CURCOMP_T* CURCOMP = nullptr;
  TAB_T* TAB = nullptr;
  CPT_T* CPT = nullptr;
  GEN_T* GEN = nullptr;
  double* MAXVOL = nullptr;
  PIG_TABLE_T* PIG_TABLE = nullptr;
  int32_t* DISSIPATION = nullptr;
  int32_t* CHOKED_FLOW = nullptr;
  int32_t* IENERGY = nullptr;
  double* RXTRPH = nullptr;
  intptr_t HOST_LOG_ADDRESS = 0;

  /// Points at the blocks of rec and at the host's message log.
  void bind(INSTANCE_RECORD& rec, intptr_t host_log) noexcept {
    ALPCHG = &rec.ALPCHG;
    SLUG_CATCHER_STATE = &rec.SLUG_CATCHER_STATE;
    GLB = &rec.GLB;
    NJUNROW = &rec.HOST_OPTIONS.NJUNROW;
    PHASE_CHANGE = &rec.HOST_OPTIONS.PHASE_CHANGE;
    OUTPUT_SCHEDULE = &rec.OUTPUT_SCHEDULE;
    CURCOMP = &rec.CURCOMP;
    TAB = &rec.TAB;
    CPT = &rec.CPT;
    GEN = &rec.GEN;
    MAXVOL = &rec.HOST_OPTIONS.MAXVOL;
    PIG_TABLE = &rec.PIG_TABLE;
    DISSIPATION = &rec.HOST_OPTIONS.DISSIPATION;
    CHOKED_FLOW = &rec.HOST_OPTIONS.CHOKED_FLOW;
    IENERGY = &rec.HOST_OPTIONS.IENERGY;
    RXTRPH = &rec.HOST_OPTIONS.RXTRPH;
    HOST_LOG_ADDRESS = host_log;
  }
  void clear() noexcept { *this = MODULE_POINTERS_T{}; }
};

}  // namespace vtd
