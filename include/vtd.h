/* Public C interface of the transient pipeline flow engine (libvtd.so).
 *
 * Every argument is passed by pointer. INTEGER is int32_t, REAL double, LOGICAL int32_t
 * (0 false). A text argument is a blank-padded char buffer without NUL whose length
 * follows all other arguments as a size_t.
 *
 * Life-cycle statuses: 0 success; -1 instance number not positive, or store already
 * constructed; 1 instance number above the last one handed out; 47 store allocation or
 * release failed (also: no instance left, or the store not constructed). */
#ifndef VTD_H
#define VTD_H

#include <stddef.h>
#include <stdint.h>

#include "msglog.h"

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define VTD_API __attribute__((visibility("default")))
#else
#define VTD_API
#endif

/* Builds the store of 250 instance records; once per process. */
VTD_API void VTD_CONSTRUCTOR(int32_t* status);
/* Drops one use of the store; the last use releases it (also right after the constructor,
 * before any VTD_NEW). Without a store nothing changes. */
VTD_API void VTD_DESTRUCTOR(int32_t* status);
/* Hands out the next instance number (1, 2, ...; never reused) with a default record;
 * -1 and no number when instance is null. */
VTD_API void VTD_NEW(int32_t* instance, int32_t* status);
/* Makes the next integration call of the instance allocate and build its network again. */
VTD_API void VTD_RESET(const int32_t* instance, int32_t* status);
/* Releases the network storage of the instance and sets *instance to -1. */
VTD_API void VTD_DEALLOCATE(int32_t* instance, int32_t* status);
/* Integrates the instance over the host's current time window. array: the first element
 * of the host pipeline array (48-byte elements); callback1..3: host callback addresses,
 * handed on to the host library; returns 0 or an error code whose text VTD_GETERRORMSG
 * gives. */
VTD_API int32_t PPLINTEGRATEVELM(void* array, void* callback1, void* callback2, void* callback3,
                                 const int32_t* instance);
/* The 60-character text of an error code, written into text[0..min(60, text_len)). Like every
 * export it is refused while another call runs; the buffer is then left unchanged. */
VTD_API void VTD_GETERRORMSG(const int32_t* code, char* text, size_t text_len);

/* A pig record as the host exchanges it: 176 bytes, fields at fixed byte offsets (given
 * in the comments), in the host's byte order. */
typedef struct VTD_PIG_RECORD {
  int32_t CURRENT_PIG_CELL;  /*   0: 0 = slot free */
  int32_t ENTRY_PIG_CELL;    /*   4 */
  int32_t OLD_PIG_CELL;      /*   8 */
  int32_t PIG_COMPONENT;     /*  12 */
  int32_t SLUG_FRONT_CELL;   /*  16 */
  int32_t PIG_DOMAIN;        /*  20 */
  int32_t VEL_MODEL;         /*  24 */
  int32_t LAUNCH_COMPONENT;  /*  28: also stored as PIG_COMPONENT by VTD_PIGSET */
  int32_t START_CELL;        /*  32: also stored as ENTRY_PIG_CELL by VTD_PIGSET */
  int32_t SLUG_COMP;         /*  36 */
  double PIG_POSITION;       /*  40 */
  double LAST_CELL_HDP;      /*  48 */
  double CURRENT_PIG_VEL;    /*  56: also stored as FIXED_VEL by VTD_PIGSET */
  double OLD_PIG_VEL;        /*  64 */
  double SLUG_TRANSFER_VOL;  /*  72 */
  double POSN_SLUG_FRONT;    /*  80 */
  double CELL_1_DOWN_HDP;    /*  88 */
  double CELL_1_DOWN_LVEL;   /*  96 */
  double CELL_2_DOWN_HDP;    /* 104 */
  double CELL_2_DOWN_LVEL;   /* 112 */
  double LEAK_HOLDUP;        /* 120 */
  double FIXED_VEL;          /* 128 */
  double PIG_LAUNCH_TIME;    /* 136 */
  int32_t FWD_FLAG;          /* 144 */
  int32_t RECEIVE_COMPONENT; /* 148 */
  double RECEIVE_POSITION;   /* 152 */
  double SLUG_OFFSET;        /* 160 */
  double EXIT_LENGTH;        /* 168 */
} VTD_PIG_RECORD;

#ifdef __cplusplus
static_assert(sizeof(VTD_PIG_RECORD) == 176, "the pig record is 176 bytes");
#else
_Static_assert(sizeof(VTD_PIG_RECORD) == 176, "the pig record is 176 bytes");
#endif

/* Pig table of an instance: nine slots, numbered 1..9. These calls have no status: an
 * instance number never handed out, a pig number outside 1..9, or a call made while an
 * integration call runs changes nothing (VTD_PIGSET then returns *pig = 0, as for a full
 * table; VTD_PIGREPORT leaves *record as it was). */
/* Defines a pig. *pig = 0: in the first free slot, whose number is returned in *pig (0
 * when all nine are in use); *pig = 1..9: overwrites that slot. ENTRY_PIG_CELL is taken
 * from START_CELL, PIG_COMPONENT from LAUNCH_COMPONENT and FIXED_VEL from CURRENT_PIG_VEL. */
VTD_API void VTD_PIGSET(const int32_t* instance, int32_t* pig, const VTD_PIG_RECORD* record);
/* Sets PIG_LAUNCH_TIME of the slot to 1.0. */
VTD_API void VTD_PIGLAUNCH(const int32_t* instance, const int32_t* pig);
/* Frees the slot (every field 0) and counts one pig less. */
VTD_API void VTD_PIGREMOVE(const int32_t* instance, const int32_t* pig);
/* Copies the slot into *record. */
VTD_API void VTD_PIGREPORT(const int32_t* instance, const int32_t* pig, VTD_PIG_RECORD* record);

#ifdef __cplusplus
}
#endif

#endif
