/*
 * hangul-iconv: conversions between Korean code page 949 (Unified Hangul Code), UCS-2 and UTF-8,
 * opened by encoding name in the manner of iconv_open(3).
 *
 * A conversion is served by one of the code page 949 modules, loaded from the module folder, or
 * by a module chained with the library's own UTF-8 step. The module folder is the folder
 * "hangul-iconv" beside this library, or the folder named by the environment variable
 * HANGUL_ICONV_MODULE_DIR (ignored in set-user-ID and set-group-ID programs). A module is loaded
 * by the first open that needs it and stays loaded for the life of the process: later opens
 * from the same module folder reuse it.
 *
 * Valid C and C++. Every function is safe to call from several threads at once, each with its
 * own handles; a handle must not be used by two threads at the same time.
 */
#ifndef HANGUL_ICONV_H
#define HANGUL_ICONV_H

#include <stddef.h>

#include "hangul_iconv_version.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Marks the public functions; the library exports nothing else. */
#define HANGUL_ICONV_API __attribute__((visibility("default")))

/*
 * An open conversion. The all-ones value, (hangul_iconv_t)-1, means that an open failed.
 *
 * What the functions that take a handle detect, without a lock on each call:
 *   - a null or all-ones handle: always refused with EBADF;
 *   - a closed handle (a second close, a conversion after the close): refused with EBADF, until
 *     a later open reuses its place. The library keeps the place of every handle it gave out
 *     and reuses freed places in the order they were freed, a place only once at least 32
 *     places freed after it wait behind it: so only after at least 32 later closes, and, while
 *     no more than 31 other handles are open, after at least 32 later opens. Once reused, the
 *     old handle names the new conversion, which cannot be told apart;
 *   - two closes of the same handle from two threads at once: one succeeds, the other gets EBADF.
 * Not detected, and undefined: any other value that hangul_iconv_open did not return, and a
 * handle closed by one thread while another thread uses it.
 */
typedef struct hangul_iconv_state *hangul_iconv_t;

/*
 * Opens a conversion from the encoding named fromcode to the encoding named tocode. Names are
 * matched without regard to case against the fixed list that hangul_iconv_encoding_names gives.
 * Loads the module that serves the pair, unless an earlier open loaded it, and opens the module's
 * own handle.
 *
 * Returns the new handle, or (hangul_iconv_t)-1 with errno set and a message for
 * hangul_iconv_last_error:
 *   EINVAL  a name is unknown, or the pair is not supported (hangul_iconv_pair lists the pairs);
 *   ENOENT  the module folder or the module file does not exist;
 *   ELIBBAD the module file is not a regular file (a FIFO, a folder or a device is never
 *           opened), is shorter than its ELF headers describe (a truncated copy), cannot be
 *           loaded or lacks one of its entry points;
 *   ENOMEM  out of memory, in the library or in the module's own open;
 *   or the error of the module's own open.
 * Nothing stays allocated or loaded after a failure. A successful open clears the message of
 * hangul_iconv_last_error.
 */
HANGUL_ICONV_API hangul_iconv_t hangul_iconv_open(const char *tocode, const char *fromcode);

/*
 * Converts whole characters from *inbuf (*inbytesleft bytes) into *outbuf (*outbytesleft bytes
 * of room) and stores all four values back, as iconv(3) does.
 *
 * Returns 0 when the whole input was converted. Otherwise returns (size_t)-1 with errno set,
 * the input cursor on the first byte of the character that stopped the conversion and the
 * output of every earlier character written and counted:
 *   EILSEQ  the character is not valid input, or the target refuses it;
 *   EINVAL  the input ends inside the character (supply the rest and call again from there);
 *   E2BIG   the output room is too small for the character's output (call again with room);
 *   EBADF   the handle is null, the all-ones value or closed (see hangul_iconv_t); nothing is
 *           read or stored.
 * A character that is valid but has no counterpart in the target becomes the target's
 * substitute ("?" in code page 949, U+FFFD in UCS-2) and counts as converted. A null inbuf or
 * *inbuf is a flush call: it returns 0 and touches nothing, since no conversion keeps a shift
 * state. A successful call leaves errno untouched.
 */
HANGUL_ICONV_API size_t hangul_iconv(hangul_iconv_t cd, const char **inbuf, size_t *inbytesleft,
                                     char **outbuf, size_t *outbytesleft);

/*
 * Moves the input cursor past the invalid character at *inbuf after hangul_iconv stopped there
 * with EILSEQ, so that the conversion can go on without it: one byte in code page 949 (a valid
 * character in the trail position is then read again), one unit of two bytes in UCS-2, and in
 * UTF-8 the longest prefix of a valid sequence (the whole character when the target refused a
 * valid one). Reads at most *inbytesleft bytes and stores both values back.
 *
 * Returns the number of bytes skipped, 0 when *inbytesleft is 0, or (size_t)-1 with errno EBADF
 * for a bad handle and EINVAL for a null inbuf or *inbuf, storing nothing.
 */
HANGUL_ICONV_API size_t hangul_iconv_skip_invalid(hangul_iconv_t cd, const char **inbuf,
                                                  size_t *inbytesleft);

/*
 * Closes a conversion: closes the module's handle and frees the conversion; the module stays
 * loaded. The handle is not used afterwards. Returns 0, or -1 with errno EBADF for a null,
 * all-ones or closed handle (as far as the description of hangul_iconv_t says it is detected).
 */
HANGUL_ICONV_API int hangul_iconv_close(hangul_iconv_t cd);

/*
 * Returns a message that says why the latest hangul_iconv_open on the calling thread failed
 * (the names, the module file, the missing entry point or the loader's own text), or an empty
 * string when it succeeded or none was made. The text stays valid until the next
 * hangul_iconv_open on the same thread.
 */
HANGUL_ICONV_API const char *hangul_iconv_last_error(void);

/*
 * Returns the version of the library, "MAJOR.MINOR.PATCH", which may differ from the version of
 * the header a program was built with (HANGUL_ICONV_VERSION_STRING). The text is static.
 */
HANGUL_ICONV_API const char *hangul_iconv_version(void);

/*
 * Lists the encodings. For index 0, 1, ... returns a null-terminated array of the names that
 * select encoding number index, its canonical name first and then its aliases; returns NULL for
 * an index past the last encoding. The arrays are static.
 */
HANGUL_ICONV_API const char *const *hangul_iconv_encoding_names(size_t index);

/*
 * Lists the supported pairs. For index 0, 1, ... stores the canonical names of the source and
 * target encodings of pair number index in *fromcode and *tocode and returns 0; returns -1 and
 * stores nothing for an index past the last pair. The names are static.
 */
HANGUL_ICONV_API int hangul_iconv_pair(size_t index, const char **fromcode, const char **tocode);

#ifdef __cplusplus
}
#endif

#endif
