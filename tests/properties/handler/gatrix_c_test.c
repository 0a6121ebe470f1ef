/* The handler's header compiles as C, and one stream's life through the C procedures. */
#include <string.h>

#include "properties/handler/gatrix.h"

/* Returns 0 when every step succeeds, else the number of the failing step. */
int gxr_c_stream_roundtrip(const char* composition_path, int32_t ncomp, double T, double P, const double* z) {
  int32_t net = 31, status = -1;
  int64_t stream = 0;
  GxrPhaseRecord* rec = NULL;
  GATRIX_mp_GXR_INITFROMPDFFILE(&net, composition_path, &status, strlen(composition_path));
  if (status != 0) return 1;
  GATRIX_mp_GXR_CONSTRUCTOR(&net);
  GATRIX_mp_GXR_SETNUMBEROFCOMPONENTS(&ncomp, &status);
  if (status != 0) return 2;
  GATRIX_mp_GXR_SETSTREAMQMXBYOVERALLPHASESPECIFICATION(&T, &P, z, &stream, &net, &status);
  if (status != 0 || stream == 0) return 3;
  {
    const int32_t gas = 2;
    if (GATRIX_mp_GXR_GETSPECIFIEDPHASE(&gas, &rec, &stream) != rec || rec == NULL) return 4;
    /* The engine reads the density at byte offset 0 and d(density)/dP at 104. */
    if (!(*(const double*)((const char*)rec + 0) > 0) || !(*(const double*)((const char*)rec + 104) > 0)) return 5;
  }
  if (!GATRIX_mp_GXR_DECREASEREFCOUNT(&stream)) return 6;
  if (GATRIX_mp_GXR_DECREASEREFCOUNT(&stream)) return 7; /* released already */
  return 0;
}
