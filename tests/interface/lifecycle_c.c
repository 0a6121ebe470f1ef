/* The exports used from C, as a host written in C would use them. Returns 0 when every
 * status is as expected, else the number of the first failed check. */
#include <string.h>

#include "vtd.h"

int vtd_c_lifecycle_check(void) {
  int32_t status = 99, instance = 0, code = 117;
  char text[60];
  VTD_CONSTRUCTOR(&status);
  if (status != 0) return 1;
  VTD_NEW(&instance, &status);
  if (status != 0 || instance != 1) return 2;
  VTD_RESET(&instance, &status);
  if (status != 0) return 3;
  VTD_GETERRORMSG(&code, text, sizeof text);
  if (memcmp(text, "Invalid error code ", 19) != 0) return 4;
  VTD_DEALLOCATE(&instance, &status);
  if (status != 0 || instance != -1) return 5;
  VTD_DESTRUCTOR(&status);
  if (status != 0) return 6;
  VTD_CONSTRUCTOR(&status); /* released by the destructor: can be built again */
  if (status != 0) return 7;
  VTD_NEW(&instance, &status);
  VTD_DESTRUCTOR(&status);
  return status == 0 ? 0 : 8;
}
