// Merge of the control storage of a crash dump into the live one.
#pragma once

#include "cpt.h"
#include "fvec.h"
#include "gen.h"
#include "glb.h"

namespace vtd::dump {
void RECNTL(Farr<double, CNTL_WORDS>& CNTL, const Farr<double, CNTL_WORDS>& dumped, const GLB_T& glb, const CPT_T& cpt);
}  // namespace vtd::dump
