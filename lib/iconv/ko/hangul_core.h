/*
 * The conversion core shared by the three code page 949 modules: the packed code word, the
 * header of every handle record, the pair record of the mapping table and the three entry
 * points that the host framework calls, whose types and failure results are the plug-in
 * contract of icv_plugin.h. Valid C and C++, so that a plain C program can drive a module too.
 */
#ifndef HANGUL_CORE_H
#define HANGUL_CORE_H

#include <stddef.h>
#include <stdint.h>

#include "icv_plugin.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Marks the few names a module exports; everything else is hidden by the build. */
#define HANGUL_EXPORT __attribute__((visibility("default")))

/*
 * An unsigned 32-bit value whose bytes are named by significance (byte 0 = bits 24..31,
 * byte 3 = bits 0..7). It holds either a right-aligned byte sequence of one to four bytes
 * (UTF-8 C2 80 is 0x0000C280, the Hangul code B0 A1 is 0x0000B0A1) or a number (U+AC00 is
 * 0x0000AC00).
 */
typedef uint32_t code_word;

/* The first field of every handle record, set by _icv_open. */
#define STATE_MAGIC 0x4321u

typedef struct state_header {
    uint32_t magic;
} state_header;

/* One pair of the mapping: lead byte * 256 + trail byte, and its code point (below 0x10000). */
typedef struct map_entry {
    uint16_t code;
    uint32_t unicode;
} map_entry;

/* Number of pairs in either sort order of the mapping table. */
#define MAP_ENTRY_COUNT 17046

/*
 * Allocates a handle record. Returns it, or the all-ones handle with errno ENOMEM when the
 * allocation fails.
 */
HANGUL_EXPORT void *_icv_open(void);

/*
 * Converts whole characters from *inbuf (*inbytesleft bytes) to *outbuf (*outbytesleft bytes of
 * room) and stores all four values back. Returns 0 when the whole input was converted, and the
 * all-ones size with errno set when it stops at a character: EINVAL (input ends inside the
 * character), EILSEQ (not a valid character), E2BIG (not enough room for its output). The input
 * cursor then rests on that character's first byte and the output of earlier characters is kept.
 * A null handle gives EBADF and stores nothing; a null inbuf or *inbuf is a flush call that
 * returns 0 and touches nothing. A successful call leaves errno untouched.
 */
HANGUL_EXPORT size_t _icv_iconv(void *handle, const char **inbuf, size_t *inbytesleft,
                                char **outbuf, size_t *outbytesleft);

/* Releases a handle record. A null handle (or one the module refuses) sets errno to EBADF. */
HANGUL_EXPORT void _icv_close(void *handle);

#ifdef __cplusplus
}
#endif

#endif
