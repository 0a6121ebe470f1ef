// The host's integration call.
#include "status.h"
#include "vtd.h"

extern "C" VTD_API int32_t PPLINTEGRATEVELM(void*, void*, void*, void*, const int32_t*) {
  // The run driver is not part of this build yet: refuse plainly instead of reporting a
  // window that was never integrated.
  return vtd::status::GENERAL;
}
