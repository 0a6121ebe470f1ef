// Restart trace of a pipe-like component.
#pragma once

#include <cstdint>

#include "cpt.h"
#include "glb.h"
#include "instance.h"

namespace vtd::dump {
void TRACE_1D(int32_t b, int32_t n, int32_t nwall, const GLB_T& glb, CPT_T& cpt, const HOST_OPTIONS_T& options);
}  // namespace vtd::dump
