/*
 * The plug-in contract between a host and a conversion module: the names and types of the three
 * entry points that a host resolves (_icv_open, _icv_iconv, _icv_close), the failure results
 * they return and the substitutes a module writes. Valid C and C++.
 */
#ifndef HANGUL_ICV_PLUGIN_H
#define HANGUL_ICV_PLUGIN_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void *icv_open_fn(void);
typedef size_t icv_iconv_fn(void *handle, const char **inbuf, size_t *inbytesleft, char **outbuf,
                            size_t *outbytesleft);
typedef void icv_close_fn(void *handle);

/* The names by which a host resolves the three entry points. */
#define ICV_OPEN_SYMBOL "_icv_open"
#define ICV_ICONV_SYMBOL "_icv_iconv"
#define ICV_CLOSE_SYMBOL "_icv_close"

/* The failure results: the all-ones handle of _icv_open and the all-ones size of _icv_iconv. */
#define ICV_FAILED_HANDLE ((void *)-1)
#define ICV_FAILED_SIZE ((size_t)-1)

/*
 * What a module writes for a valid character that the other side lacks, counting it as
 * converted: the encoder the byte "?" for a UCS-2 unit without a code, a decoder the unit U+FFFD
 * for a well-formed pair without a table entry. No table entry holds either, so a host tells a
 * substitute from the output alone.
 */
#define ICV_ENCODER_SUBSTITUTE 0x3F
#define ICV_DECODER_SUBSTITUTE 0xFFFD

#ifdef __cplusplus
}
#endif

#endif
