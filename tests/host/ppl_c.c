/* The host library's header is plain C: a host or a caller written in C (or another
 * language with C linkage) uses the same declarations. */
#include "ppl.h"

int32_t c_count_and_first_pressure(void* array, double* pressure) {
  int32_t n = 0;
  intptr_t uoh = 0, element = 0;
  int32_t gas = 1;
  if (PPLCOUNTUOH(array, &n) != 0) return -1;
  if (PPLRETURNUOH(array, &uoh) != 0 || UOHRETURNFIRSTCHM(&uoh, &element) != 0) return -1;
  *pressure = FLDGETPRESSURE((intptr_t*)(element + CHM_FLUID), &gas);
  return n;
}
