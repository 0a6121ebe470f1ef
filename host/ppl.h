/* Procedures of the host's network description library that the engine calls.
 * Same calling convention as the engine's own exports: every argument by pointer,
 * INTEGER(4) results are statuses (0 success) unless noted. */
#ifndef VTD_HOST_PPL_H
#define VTD_HOST_PPL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Pipeline array: element k of the host's array lies 48 bytes after element k-1. */
int32_t PPLCOUNTUOH(void* array, int32_t* count);
/* 8-byte address of the host's message log (a VTD_MSGLOG, or 0 when there is none). */
int32_t PPLGETADDRESSMESSAGELOG(void* array, intptr_t* address);

#ifdef __cplusplus
}
#endif

#endif
