/* The host's message log as the engine sees it.
 *
 * The host hands the engine an opaque 8-byte address; when it designates one of these
 * records, every line the engine formats is forwarded to write(). A host written in
 * another language provides the same two words. Usable from C. */
#ifndef VTD_MSGLOG_H
#define VTD_MSGLOG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* line: length characters, blank-padded, no NUL; msg_class: 0 banner and run notes,
 * 1 message lines, 2 the end-of-run line after an error. */
typedef void (*VTD_MSGLOG_WRITE)(void* context, const char* line, size_t length, int32_t msg_class);

typedef struct VTD_MSGLOG {
  VTD_MSGLOG_WRITE write;
  void* context;
} VTD_MSGLOG;

#ifdef __cplusplus
}
#endif

#endif
