/* The pig table exports used from C through libvtd.so, as a host written in C would use
 * them. Returns 0 when every check holds, else the number of the first failed check. */
#include <stddef.h>
#include <string.h>

#include "vtd.h"

static VTD_PIG_RECORD sample(int32_t cell) {
  VTD_PIG_RECORD r;
  memset(&r, 0, sizeof r);
  r.CURRENT_PIG_CELL = cell;
  r.ENTRY_PIG_CELL = 111; /* not used: taken from START_CELL */
  r.PIG_COMPONENT = 222;  /* not used: taken from LAUNCH_COMPONENT */
  r.SLUG_FRONT_CELL = 6;
  r.LAUNCH_COMPONENT = 3;
  r.START_CELL = 4;
  r.PIG_POSITION = 12.5;
  r.CURRENT_PIG_VEL = 2.5;
  r.FIXED_VEL = 99.0; /* not used: taken from CURRENT_PIG_VEL */
  r.PIG_LAUNCH_TIME = -3.0;
  r.RECEIVE_COMPONENT = 8;
  r.EXIT_LENGTH = 7.0;
  return r;
}

/* Bytes a and b are equal outside [from, to). */
static int same_outside(const VTD_PIG_RECORD* a, const VTD_PIG_RECORD* b, size_t from, size_t to) {
  const unsigned char* x = (const unsigned char*)a;
  const unsigned char* y = (const unsigned char*)b;
  for (size_t k = 0; k < sizeof *a; ++k)
    if ((k < from || k >= to) && x[k] != y[k]) return 0;
  return 1;
}

int vtd_c_pig_check(void) {
  int32_t status = 0, instance = 0, n = 0, k;
  VTD_PIG_RECORD in = sample(5), out, before, expected;
  VTD_CONSTRUCTOR(&status);
  VTD_NEW(&instance, &status);
  if (status != 0 || instance != 1) return 1;

  n = 0;
  VTD_PIGSET(&instance, &n, &in);
  if (n != 1) return 2; /* first free slot */
  n = 0;
  VTD_PIGSET(&instance, &n, &in);
  if (n != 2) return 3;

  /* The report shows word 9 as ENTRY_PIG_CELL, word 8 as PIG_COMPONENT, the velocity as
   * real 12, and every other field as given. */
  n = 1;
  VTD_PIGREPORT(&instance, &n, &out);
  expected = in;
  expected.ENTRY_PIG_CELL = 4;
  expected.PIG_COMPONENT = 3;
  expected.FIXED_VEL = 2.5;
  if (memcmp(&out, &expected, sizeof out) != 0) return 4;

  /* n = 3 on a free slot stores the pig there; the next free slot is then 4. */
  n = 3;
  VTD_PIGSET(&instance, &n, &in);
  if (n != 3) return 5;
  VTD_PIGREPORT(&instance, &n, &out);
  if (memcmp(&out, &expected, sizeof out) != 0) return 6;
  for (k = 4; k <= 9; ++k) {
    n = 0;
    VTD_PIGSET(&instance, &n, &in);
    if (n != k) return 7;
  }

  /* Full table: n stays 0 and nothing changes. */
  n = 9;
  VTD_PIGREPORT(&instance, &n, &before);
  n = 0;
  in.PIG_POSITION = 99.0;
  VTD_PIGSET(&instance, &n, &in);
  if (n != 0) return 8;
  n = 9;
  VTD_PIGREPORT(&instance, &n, &out);
  if (memcmp(&out, &before, sizeof out) != 0) return 9;

  /* Launch changes only the launch time, at offset 136. */
  n = 2;
  VTD_PIGREPORT(&instance, &n, &before);
  VTD_PIGLAUNCH(&instance, &n);
  VTD_PIGREPORT(&instance, &n, &out);
  if (out.PIG_LAUNCH_TIME != 1.0 || !same_outside(&out, &before, 136, 144)) return 10;

  /* Remove frees the slot; removing a free slot is harmless. */
  VTD_PIGREMOVE(&instance, &n);
  VTD_PIGREPORT(&instance, &n, &out);
  memset(&expected, 0, sizeof expected);
  if (memcmp(&out, &expected, sizeof out) != 0) return 11;
  VTD_PIGREMOVE(&instance, &n);

  /* A record without a cell is stored, but its slot still counts as free. */
  in = sample(0);
  n = 0;
  VTD_PIGSET(&instance, &n, &in);
  if (n != 2) return 12;
  n = 0;
  VTD_PIGSET(&instance, &n, &in);
  if (n != 2) return 13;

  /* Numbers outside the table or the store change nothing. */
  {
    const int32_t bad_instances[] = {0, -1, 7};
    const int32_t bad_pigs[] = {-1, 10, 1000000};
    const int32_t good = 1, zero = 0;
    VTD_PIG_RECORD slot1, pattern;
    memset(&pattern, 0xAB, sizeof pattern);
    n = 1;
    VTD_PIGREPORT(&instance, &n, &slot1);
    for (k = 0; k < 3; ++k) {
      n = 0;
      VTD_PIGSET(&bad_instances[k], &n, &in);
      if (n != 0) return 20;
      n = 1;
      VTD_PIGSET(&bad_instances[k], &n, &in);
      if (n != 0) return 21;
      VTD_PIGLAUNCH(&bad_instances[k], &good);
      VTD_PIGREMOVE(&bad_instances[k], &good);
      out = pattern;
      VTD_PIGREPORT(&bad_instances[k], &good, &out);
      if (memcmp(&out, &pattern, sizeof out) != 0) return 22;

      n = bad_pigs[k];
      VTD_PIGSET(&instance, &n, &in);
      if (n != 0) return 23;
      VTD_PIGLAUNCH(&instance, &bad_pigs[k]);
      VTD_PIGREMOVE(&instance, &bad_pigs[k]);
      out = pattern;
      VTD_PIGREPORT(&instance, &bad_pigs[k], &out);
      if (memcmp(&out, &pattern, sizeof out) != 0) return 24;
    }
    VTD_PIGLAUNCH(&instance, &zero);
    VTD_PIGREMOVE(&instance, &zero);
    out = pattern;
    VTD_PIGREPORT(&instance, &zero, &out);
    if (memcmp(&out, &pattern, sizeof out) != 0) return 25;
    n = 1;
    VTD_PIGREPORT(&instance, &n, &out);
    if (memcmp(&out, &slot1, sizeof out) != 0) return 26;
  }

  VTD_DESTRUCTOR(&status);
  return status == 0 ? 0 : 30;
}
