// GEN: the network block of an instance.
//
// Junction list and table, the end-state columns through which neighbouring components see
// each other, the solution order, the per-phase junction-system matrices and right-hand
// sides, and the control storage of signal variables, trips and time-step data sets.
// Every array is allocated and zero-filled when the network is allocated; the arrays
// marked three-phase exist only when GLB.THREE_PHASE is set. N below is GLB.NUNK.
#pragma once

#include <cstdint>

#include "fvec.h"

namespace vtd {

/// Rows of one END_STATE column of GEN.BD.
inline constexpr int32_t END_STATE_ROWS = 115;
/// Words of the control storage.
inline constexpr int32_t CNTL_WORDS = 200;

struct GEN_T {
  Fvec<int32_t> JSEQ;    ///< (NJUN) distinct junction numbers; position = column of BD
  Fvec<int32_t> IJVS;    ///< (NJUN) start junction of each system for the ordering walk
  Fvec<int32_t> IDPCV;   ///< (NJUN)
  Fvec<double> VSI;      ///< (NJUN) orientation sign of each junction, +1 or -1
  Fvec<double> DRL;      ///< (N) liquid right-hand side of the junction system
  Fvec<double> DRV;      ///< (N) vapour right-hand side
  Fvec<double> DVB;      ///< (N) pressure-network right-hand side and solution
  Fvec<double> DREV;     ///< (N) second vapour right-hand side
  Fvec<double> DREL;     ///< (N) second liquid right-hand side
  Fvec<int32_t> LWW;     ///< (N) three-phase, LOGICAL: water right-hand side takes the liquid one
  Fvec<double> DREW;     ///< (N) three-phase: second water right-hand side
  Fvec<double> DRW;      ///< (N) three-phase: water right-hand side
  Fmat<double> BD;       ///< (END_STATE_ROWS, NJUN) end states per internal junction
  Fvec<int32_t> ORDER;   ///< (NCOMP) component numbers in solution order
  Fvec<int32_t> NBR;     ///< (NCOMP)
  Fvec<int32_t> IJN;     ///< (2 NCOMP) scratch list of the ordering walk
  Fvec<int32_t> IVCON;   ///< (NCOMP)
  Fmat<int32_t> JUN;     ///< (4, 2 NJUN) junction number, component, type code, end flag
  Fmat<int32_t> IOU;     ///< (3, NNB)
  /// Per-system words, sized by the network builder once it knows NSYS: positions
  /// SYSFIRST(s) .. SYSFIRST(s+1) - 1 of ORDER and columns SYSIOU(s) .. SYSIOU(s+1) - 1 of
  /// IOU belong to system s (NSYS + 1 words each); SYSNJ(s) is the number of junction
  /// equations of system s (NSYS words).
  Fvec<int32_t> SYSIOU;
  Farr<int32_t, 2> SYSVCON;
  Fvec<int32_t> SYSFIRST;
  Farr<int32_t, 2> SYSNNB;
  Fvec<int32_t> SYSNJ;
  int32_t PSTEPQ_MODE = 0;   ///< step line: 0 plain, 1 with NSID1, 2 with both
  int32_t NSID1 = 0;
  int32_t NSID2 = 0;
  Fmat<double> OD;       ///< (2 NPHASE, N) off-diagonal coupling coefficients
  Fmat<double> AOL;      ///< (N, N+1) liquid junction-system matrix
  Fmat<double> AOV;      ///< (N, N) vapour junction-system matrix
  Fmat<double> AOW;      ///< (N, N) three-phase: water junction-system matrix
  Fmat<double> AOU;      ///< (N, N) pressure-network matrix
  Farr<double, CNTL_WORDS> CNTL;  ///< control storage
  int32_t QUIET_LOAD = 0;        ///< LOGICAL
};

}  // namespace vtd
