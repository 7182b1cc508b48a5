/*
 * The plug-in contract between a host and a conversion module: the types of the three entry
 * points that a host resolves by name (_icv_open, _icv_iconv, _icv_close) and the failure
 * results they return. Valid C and C++.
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

/* The failure results: the all-ones handle of _icv_open and the all-ones size of _icv_iconv. */
#define ICV_FAILED_HANDLE ((void *)-1)
#define ICV_FAILED_SIZE ((size_t)-1)

#ifdef __cplusplus
}
#endif

#endif
