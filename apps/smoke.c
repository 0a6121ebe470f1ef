/* Life-cycle smoke check of the engine through its C interface. */
#include <stdio.h>

#include "vtd.h"

int main(void) {
  int32_t status = 0, instance = 0;
  VTD_CONSTRUCTOR(&status);
  printf("VTD_CONSTRUCTOR: status %d\n", (int)status);
  VTD_NEW(&instance, &status);
  printf("VTD_NEW: instance %d, status %d\n", (int)instance, (int)status);
  /* Fetches each message text from 1 to 116 into a 60-byte buffer; the %.60s precision stops
     printf at 60 characters even if no terminator fits. */
  for (int32_t code = 1; code <= 116; ++code) {
    char text[60];
    VTD_GETERRORMSG(&code, text, sizeof text);
    printf("%4d %.60s\n", (int)code, text);
  }
  VTD_DEALLOCATE(&instance, &status);
  printf("VTD_DEALLOCATE: instance %d, status %d\n", (int)instance, (int)status);
  VTD_DESTRUCTOR(&status);
  printf("VTD_DESTRUCTOR: status %d\n", (int)status);
  /* Only the destructor's status decides the exit code; earlier statuses are printed, not checked. */
  return status == 0 ? 0 : 1;
}
