#include "glb.h"

namespace vtd {

void GLB_DEFAULTS(GLB_T& glb) noexcept {
  // END_TIME = 0 makes the first time-step choice of a call find its window "reached",
  // so the window is always initialised from the host's settings.
  glb.END_TIME = 0.0;
  glb.MAX_DT = 0.0;
  glb.ROUTINE_CODE = 15;
  glb.ZERO_P_PROPS = 1;
  glb.COURANT_RATE_OLD = 0.0;
  glb.COURANT_RATE = 0.0;
  glb.DTWALL_MAX = 0.0;
  glb.DTL_MAX = 0.0;
  glb.DTV_MAX = 0.0;
  glb.DPREL_MAX = 0.0;
  glb.DPREL_ITER = 0.0;
  glb.NSTEP = 0;
  glb.OITNO = 0;
  glb.ITER_STAT = 0;
  glb.OITNO_RESTART = 0;
  glb.DELT = DELT_UNSET;
  glb.NEXT_DUMP_SLOT = 1;
  glb.BOTH_SLOTS_WRITTEN = 0;
  glb.RESTART_REQUESTED = 0;
  glb.RECOVERY_MODE = 0;
  glb.RESTART_COUNT = 0;
  glb.RECOVERY_CREDIT_USED = 1;
}

}  // namespace vtd
