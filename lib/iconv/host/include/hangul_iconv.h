/*
 * hangul-iconv: conversions between Korean code page 949 (Unified Hangul Code) and the Unicode
 * encoding forms (UTF-8, UTF-16, UTF-32, UCS-2), opened by encoding name in the manner of
 * iconv_open(3).
 *
 * A conversion is served by one of the code page 949 modules, loaded from the module folder, or
 * by a module chained with the library's own step to or from a Unicode form. The module folder is the folder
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
 * An open conversion. The all-ones value, HANGUL_ICONV_FAILED_HANDLE, means that an open failed.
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
typedef struct hangul_iconv_place *hangul_iconv_t;

/*
 * The failure results, as iconv_open(3) and iconv(3) give them: the all-ones handle that
 * hangul_iconv_open returns, (hangul_iconv_t)-1, and the all-ones size that hangul_iconv and
 * hangul_iconv_skip_invalid return, (size_t)-1.
 */
#ifdef __cplusplus
#define HANGUL_ICONV_FAILED_HANDLE (reinterpret_cast<hangul_iconv_t>(-1))
#define HANGUL_ICONV_FAILED_SIZE (static_cast<size_t>(-1))
#else
#define HANGUL_ICONV_FAILED_HANDLE ((hangul_iconv_t)-1)
#define HANGUL_ICONV_FAILED_SIZE ((size_t)-1)
#endif

/*
 * Opens a conversion from the encoding named fromcode to the encoding named tocode. Names are
 * matched without regard to case against the fixed list that hangul_iconv_encoding_names gives.
 * Loads the module that serves the pair, unless an earlier open loaded it, and opens the module's
 * own handle.
 *
 * The target name may carry suffixes, in any case, that say what becomes of a character that
 * the target lacks (a character of the source without a counterpart in code page 949, such as
 * U+20AC or anything beyond U+FFFF, or a well-formed code page 949 pair without a table entry,
 * such as A2 E6), as in the C library's iconv_open:
 *   none             hangul_iconv stops on it with EILSEQ;
 *   "//TRANSLIT"     it becomes the target's substitute ("?" in code page 949, U+FFFD in a
 *                    Unicode form), counted in hangul_iconv's result;
 *   "//IGNORE"       it is left out, invalid input is skipped as hangul_iconv_skip_invalid skips
 *                    it, and a call that left anything out converts on to its end and then
 *                    fails with EILSEQ (when it stops for room or an incomplete character
 *                    instead, the next call that reaches its end reports it; a reset forgets it);
 *   "//TRANSLIT//IGNORE" (or "//IGNORE//TRANSLIT", "//TRANSLIT,IGNORE"): substitutes, and skips
 *                    invalid input.
 * Other suffixes, and any on the source name, are ignored.
 *
 * Unicode names: UTF-16 and UTF-32 read a byte-order mark at the start of the input to choose
 * the byte order (without one, the machine's order; after a reset, the order the last mark
 * chose, as in the C library) and write one before the first character; UTF-16LE, UTF-16BE,
 * UTF-32LE, UTF-32BE, UCS-2LE and UCS-2BE neither read nor write one (a mark in their input is
 * the character U+FEFF), nor do UCS-2 and WCHAR_T, which are in the machine's order. UTF-8 input
 * to code page 949 drops a signature (EF BB BF) at its start; UTF-8 output has none. UCS-2 has
 * no surrogates: a surrogate unit is invalid input.
 *
 * Returns the new handle, or HANGUL_ICONV_FAILED_HANDLE with errno set and a message for
 * hangul_iconv_last_error:
 *   EINVAL  a name is null or unknown, or the pair is not supported (hangul_iconv_pair lists the
 *           pairs);
 *   ENOENT  the module folder or the module file does not exist;
 *   ELIBBAD the module file is not a regular file (a FIFO, a folder or a device is never
 *           opened), is shorter than its ELF headers describe (a truncated copy), cannot be
 *           loaded, lacks one of its entry points, or is not the module its name promises (a
 *           module copied over another: it converts a few known characters otherwise, once,
 *           when it is loaded);
 *   ENOMEM  out of memory, in the library or in the module's own open;
 *   or the error of the module's own open.
 * Nothing stays allocated or loaded after a failure. A successful open clears the message of
 * hangul_iconv_last_error.
 */
HANGUL_ICONV_API hangul_iconv_t hangul_iconv_open(const char *tocode, const char *fromcode);

/*
 * Converts whole characters from *inbuf (*inbytesleft bytes) into *outbuf (*outbytesleft bytes
 * of room) and stores all four values back, as iconv(3) does. The input is only read.
 *
 * Returns the number of characters converted to a substitute under //TRANSLIT (0 without it)
 * when the whole input was converted. Otherwise returns HANGUL_ICONV_FAILED_SIZE with errno set,
 * the input cursor on the first byte of the character that stopped the conversion and the output
 * of every earlier character written and counted:
 *   EILSEQ  the character is not valid input, or has no counterpart in the target (see
 *           hangul_iconv_open; hangul_iconv_unconvertible tells the two apart); under //IGNORE,
 *           the call left characters out: the whole input is converted and the cursor at its end;
 *   EINVAL  the input ends inside the character (supply the rest and call again from there);
 *   E2BIG   the output room is too small for the character's output (call again with room);
 *   EBADF   the handle is null, the all-ones value or closed (see hangul_iconv_t); nothing is
 *           read or stored;
 *   EFAULT  inbytesleft, outbuf or outbytesleft is null, *outbuf is null with room, or a size
 *           is above PTRDIFF_MAX or reaches past the end of the address space; nothing is read
 *           or stored.
 * After a stop on a character without a counterpart, and under //IGNORE, bytes of the output room
 * past the stored output cursor may have been written; they hold nothing.
 * A null inbuf or *inbuf is a reset: the next character read may again be a byte-order mark and
 * the next character written is again preceded by one; it returns 0, writes nothing and stores
 * nothing, since no encoding here has a shift state. A successful call leaves errno untouched.
 */
HANGUL_ICONV_API size_t hangul_iconv(hangul_iconv_t cd, char **inbuf, size_t *inbytesleft, char **outbuf,
                                     size_t *outbytesleft);

/*
 * Moves the input cursor past the character at *inbuf after hangul_iconv stopped there with
 * EILSEQ, so that the conversion can go on without it. A character without a counterpart in the
 * target is passed whole; invalid input by one byte in code page 949 (a valid character in the
 * trail position is then read again), one unit in UCS-2, UTF-16 and UTF-32, and in UTF-8 the
 * longest prefix of a valid sequence. Called elsewhere, it passes a valid character whole and
 * an incomplete one at the end with everything that is left. Reads at most *inbytesleft bytes
 * and stores both values back.
 *
 * Returns the number of bytes skipped, 0 when *inbytesleft is 0, or HANGUL_ICONV_FAILED_SIZE
 * storing nothing, with errno EBADF for a bad handle and EFAULT for a null inbuf, *inbuf or
 * inbytesleft, or a size that no buffer can have (as for hangul_iconv).
 */
HANGUL_ICONV_API size_t hangul_iconv_skip_invalid(hangul_iconv_t cd, char **inbuf, size_t *inbytesleft);

/*
 * Writes the target's substitute, the character that //TRANSLIT writes ("?" in code page 949,
 * U+FFFD in a Unicode form), at *outbuf as the conversion's next output: in the byte order the
 * conversion writes, after a byte-order mark when the target writes one and nothing has been
 * written since the open or the last reset. For a caller that passes over input the conversion
 * refused (hangul_iconv_skip_invalid) and marks the place. Stores both values back.
 *
 * Returns 0, or HANGUL_ICONV_FAILED_SIZE with errno set, writing and storing nothing:
 *   E2BIG   the room is too small for the substitute (and the mark before it);
 *   EBADF   the handle is null, the all-ones value or closed;
 *   EFAULT  outbuf or outbytesleft is null, or the room is not a buffer (as for hangul_iconv).
 */
HANGUL_ICONV_API size_t hangul_iconv_write_substitute(hangul_iconv_t cd, char **outbuf, size_t *outbytesleft);

/*
 * Returns the number of characters that the latest hangul_iconv call on cd converted to a
 * substitute under //TRANSLIT: what a call that converted its whole input returns, and for a
 * call that failed, whose result cannot say it, those written before the stop. 0 after a reset,
 * a call that stored nothing and before the first call. Returns HANGUL_ICONV_FAILED_SIZE with
 * errno EBADF for a bad handle.
 */
HANGUL_ICONV_API size_t hangul_iconv_substitutions(hangul_iconv_t cd);

/*
 * Says what the latest hangul_iconv call on cd left out under //IGNORE, whether it succeeded or
 * not: stores the number of invalid characters it skipped in *invalid, of valid ones without a
 * counterpart in the target in *without_counterpart, and the offset from the call's *inbuf of
 * the first of them in *first_offset (0 when there are none); any pointer may be null. All 0
 * after a reset, a call that stored nothing and before the first call. Returns 0, or -1 with
 * errno EBADF for a bad handle.
 */
HANGUL_ICONV_API int hangul_iconv_omitted(hangul_iconv_t cd, size_t *invalid, size_t *without_counterpart,
                                          size_t *first_offset);

/* What hangul_iconv_unconvertible finds at a cursor. */
#define HANGUL_ICONV_INVALID 0        /* not a character of the source: invalid input */
#define HANGUL_ICONV_NO_COUNTERPART 1 /* a valid character that the target lacks */
#define HANGUL_ICONV_CONVERTIBLE 2    /* a valid character that converts */
#define HANGUL_ICONV_INCOMPLETE 3     /* the bytes end inside a character */

/*
 * Says what the character at in (inbytesleft bytes from there) is, for a message after
 * hangul_iconv stopped there with EILSEQ: invalid input, or a valid character without a
 * counterpart in the target. Reads the input in the handle's current byte order, as the next
 * call would, and changes nothing. At the character where the latest call stopped with EILSEQ
 * it gives what that call found, converting nothing again (so does hangul_iconv_skip_invalid).
 *
 * For HANGUL_ICONV_NO_COUNTERPART and HANGUL_ICONV_CONVERTIBLE stores in *code (unless code is
 * null) the character's code point when the source is a Unicode form (U+20AC is 0x20AC), or its
 * code page 949 code when the source is code page 949 (lead byte * 256 + trail byte: A2 E6 is
 * 0xA2E6; a single byte is its own value); otherwise leaves *code as it is. Returns one of the
 * values above (HANGUL_ICONV_INCOMPLETE when inbytesleft is 0), or -1 with errno EBADF for a bad
 * handle or EFAULT for a null in with bytes or a size that no buffer can have.
 */
HANGUL_ICONV_API int hangul_iconv_unconvertible(hangul_iconv_t cd, const char *in, size_t inbytesleft,
                                                unsigned long *code);

/*
 * Where a text may be cut into pieces, as hangul_iconv_cut_rule gives it. A place is judged by
 * the bytes on either side of it, as far as they are known, and offsets count from the start of
 * the text (its byte-order mark included).
 */
#define HANGUL_ICONV_CUT_NOWHERE 0             /* nowhere: convert it as one piece */
#define HANGUL_ICONV_CUT_AFTER_BYTE_BELOW_80 1 /* right after a byte 00..7F */
#define HANGUL_ICONV_CUT_UTF8_BOUNDARY 2       /* right before a byte other than 80..BF, or right after 00..7F */
#define HANGUL_ICONV_CUT_EVEN_OFFSET 3         /* at an even offset */
#define HANGUL_ICONV_CUT_UTF16LE_UNIT 4        /* at an even offset, unless between a high and a low surrogate */
#define HANGUL_ICONV_CUT_UTF16BE_UNIT 5        /* the same in big-endian */
#define HANGUL_ICONV_CUT_MULTIPLE_OF_4 6       /* at an offset that is a multiple of 4 */
#define HANGUL_ICONV_CUT_UTF16_UNIT 7          /* the same as 4 and 5 for a text of either order: at an even
                                                  offset, unless the unit before has a byte D8..DB and the
                                                  unit after a byte DC..DF */

/*
 * Says where a text converted from the encoding named fromcode to the one named tocode (names
 * as hangul_iconv_open takes them) may be cut into pieces that, the first converted from its
 * start by a new or reset handle and each of the others by a handle that
 * hangul_iconv_begin_piece prepared (saying whether the pieces before wrote anything), give
 * together the output, the stops and the skips of the whole: only where every reading of the text, stopping at or skipping invalid characters,
 * begins a character. A piece other than the last that ends inside a character (EINVAL at its
 * end) ends in invalid input: what the whole reads there. hangul_iconv_last_cut finds the places.
 * Returns one of the values above, or -1 with errno EINVAL for a null or unknown name or an
 * unsupported pair.
 */
HANGUL_ICONV_API int hangul_iconv_cut_rule(const char *tocode, const char *fromcode);

/*
 * Finds the last place p, 0 < p <= at, in text[0, size) where `rule` (a value above) lets a
 * piece begin, judged by the bytes of text alone (a place that the rule would judge by a byte
 * outside them is not one); text[0] lies `offset` bytes past the start of the text. Reads
 * text[0, size) and nothing else.
 * Returns p, 0 when there is none, or HANGUL_ICONV_FAILED_SIZE with errno EINVAL for an unknown
 * rule or an `at` past size, or EFAULT for a null text with bytes or a size that no buffer can have.
 */
HANGUL_ICONV_API size_t hangul_iconv_last_cut(int rule, const char *text, size_t size, size_t at,
                                              unsigned long long offset);

/*
 * A reset that prepares the handle to convert a piece of a text that begins at a place past the
 * text's start where hangul_iconv_cut_rule lets one begin: the handle then reads and writes as
 * the conversion of the whole text does there. It reads in the byte order that the text's mark
 * chose, which head[0, head_size), the text's first bytes (at least 4, or all of the text),
 * shows, and in the machine's order without one; a mark or a UTF-8 signature at the start of
 * the piece is a character. Unless output_begun is nonzero, nothing of the text has been
 * written yet, and a target that writes a byte-order mark writes it before the piece's first
 * character, as before the text's; otherwise no mark is written. A later reset, or another call
 * of this function, replaces what it set. Reads head[0, head_size).
 * Returns 0, or -1 with errno EBADF for a bad handle (see hangul_iconv_t) or EFAULT for a null
 * head with bytes or a size that no buffer can have.
 */
HANGUL_ICONV_API int hangul_iconv_begin_piece(hangul_iconv_t cd, const char *head, size_t head_size,
                                              int output_begun);

/*
 * Says how many bytes of output inbytes bytes of input can become at most when converted from
 * fromcode to tocode (names as hangul_iconv_open takes them) from the start of a text, under
 * any suffixes, its byte-order mark included: with that much room no call stops for room.
 * Stores the number in *outbytes and returns 0; returns -1, storing nothing, with errno EINVAL
 * for a null or unknown name or an unsupported pair, EFAULT for a null outbytes, or EOVERFLOW
 * when the number exceeds SIZE_MAX.
 */
HANGUL_ICONV_API int hangul_iconv_output_bound(const char *tocode, const char *fromcode, size_t inbytes,
                                               size_t *outbytes);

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
 * hangul_iconv_open on the same thread; a message longer than 1023 bytes is cut and ends in
 * "...". Keeping it needs no allocation, so a thread's first failed open cannot fail for want of
 * memory.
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
 * target encodings of pair number index in *fromcode and *tocode and returns 0; returns -1,
 * storing nothing and leaving errno as it is, for an index past the last pair, and -1 with errno
 * EFAULT when fromcode or tocode is null. The names are static.
 */
HANGUL_ICONV_API int hangul_iconv_pair(size_t index, const char **fromcode, const char **tocode);

/* What an encoding is, as hangul_iconv_encoding_kind gives it. */
#define HANGUL_ICONV_CODE_PAGE_949 1 /* code page 949: hangul_iconv_unconvertible gives a character's code */
#define HANGUL_ICONV_UNICODE_FORM 2  /* UTF-8, UTF-16, UTF-32, UCS-2: it gives the code point */

/*
 * Says what the encoding that name selects (a name as hangul_iconv_open takes it; suffixes are
 * ignored) is: one of the values above, or -1 with errno EINVAL for a null or unknown name.
 */
HANGUL_ICONV_API int hangul_iconv_encoding_kind(const char *name);

/*
 * Returns the canonical name (the first that hangul_iconv_encoding_names lists) of the encoding
 * that name selects, suffixes ignored, or NULL with errno EINVAL for a null or unknown name. The
 * text is static.
 */
HANGUL_ICONV_API const char *hangul_iconv_canonical_name(const char *name);

/*
 * Returns the substitute that //TRANSLIT writes in the encoding that tocode selects (suffixes
 * ignored), spelt for a message: "?" in code page 949, "U+FFFD" in a Unicode form; or NULL with
 * errno EINVAL for a null or unknown name. The text is static.
 */
HANGUL_ICONV_API const char *hangul_iconv_substitute_spelling(const char *tocode);

/* The suffixes that hangul_iconv_suffixes finds. */
#define HANGUL_ICONV_SUFFIX_TRANSLIT 1
#define HANGUL_ICONV_SUFFIX_IGNORE 2

/*
 * Reads the suffixes of name as hangul_iconv_open reads them on a target name (see there): the
 * encoding name ends at the first "//", and the suffixes after it are separated by "//" or ",".
 * Stores in *name_length (unless name_length is null) the length of the encoding name before the
 * suffixes (all of name when it has none), and returns the set of the suffixes it knows, in any
 * case, as HANGUL_ICONV_SUFFIX_TRANSLIT and HANGUL_ICONV_SUFFIX_IGNORE or-ed together (0 for
 * none); others are ignored. Whether the encoding name is known is not checked. Returns -1 with
 * errno EINVAL for a null name, storing nothing.
 */
HANGUL_ICONV_API int hangul_iconv_suffixes(const char *name, size_t *name_length);

#ifdef __cplusplus
}
#endif

#endif
