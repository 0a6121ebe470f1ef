// Stand-ins for the control-storage merge and the restart trace, which are built in
// their own files of the dump folder: the merge of a dumped storage that holds only its
// header changes nothing, and the trace hands arrays to empty hooks and leaves the state
// as it found it (for temperatures within 136.575 K to 546.3 K, as in these tests).
#include "dump/control_merge.h"
#include "dump/trace.h"

namespace vtd::dump {

void RECNTL(Farr<double, CNTL_WORDS>&, const Farr<double, CNTL_WORDS>&, const GLB_T&, const CPT_T&) {}

void TRACE_1D(int32_t, int32_t, int32_t, const GLB_T&, CPT_T&, const HOST_OPTIONS_T&) {}

}  // namespace vtd::dump
