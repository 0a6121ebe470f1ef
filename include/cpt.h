// CPT: the component records of an instance, with their cells and faces.
// A component of n cells has n + 1 faces.
#pragma once

#include <cstdint>

#include "fstring.h"
#include "fvec.h"

namespace vtd {

/// Water sub-record of a cell (three-phase runs).
struct CPTCELL_PHASE3_T {
  Fvec<double> WATCONC;
  Fvec<double> WATMCONC;
};

struct CPTCELL_T {
  Fvec<double> PROP;       ///< property derivatives
  Fvec<double> STRCONC;    ///< stream composition (handler runs)
  Fvec<double> GASCONC;
  Fvec<double> OILCONC;
  Fvec<double> STRMCONC;
  Fvec<double> GASMCONC;
  Fvec<double> OILMCONC;
  Fvec<double> CONCWORK;
  Fptr<CPTCELL_PHASE3_T> PHASE3;
};

/// Water sub-record of a face (three-phase runs).
struct CPTFACE_PHASE3_T {
  Lev2<double> VW;  ///< water velocity [m/s]
};

struct CPTFACE_T {
  Fptr<CPTFACE_PHASE3_T> PHASE3;
};

/// Water record of a component (three-phase runs).
struct CPTEL_PHASE3_T {
  double OILBRK = 0.0;
};

struct CPTEL_T {
  FString<5> TYPE;         ///< "PIPE ", "TEE  ", "SEPAR", "VALVE", "FILL ", "BREAK"
  int32_t NUM = 0;         ///< component number
  Fvec<CPTCELL_T> CELLS;
  Fvec<CPTFACE_T> FACES;
  Fvec<int32_t> NFF;       ///< per-face flags
  Fptr<CPTEL_PHASE3_T> PHASE3;
};

struct CPT_T {
  Fvec<CPTEL_T> CPTEL;     ///< (NCOMP)
  int32_t CURRENT = 0;     ///< index of the current component
};

}  // namespace vtd
