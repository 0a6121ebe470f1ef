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

#ifdef __cplusplus
}
#endif

#endif
