/* A stand-in module for the loader's error paths, built in variants: FAKE_WITHOUT_ICONV leaves
 * out the _icv_iconv entry point, FAKE_OPEN_FAILS makes _icv_open fail with ENOMEM. */
#include <errno.h>
#include <stddef.h>

#define FAKE_EXPORT __attribute__((visibility("default")))

FAKE_EXPORT void *_icv_open(void) {
#ifdef FAKE_OPEN_FAILS
    errno = ENOMEM;
    return (void *)-1;
#else
    static int state;
    return &state;
#endif
}

#ifndef FAKE_WITHOUT_ICONV
FAKE_EXPORT size_t _icv_iconv(void *handle, const char **inbuf, size_t *inbytesleft, char **outbuf,
                              size_t *outbytesleft) {
    (void)handle, (void)inbuf, (void)inbytesleft, (void)outbuf, (void)outbytesleft;
    return 0;
}
#endif

FAKE_EXPORT void _icv_close(void *handle) { (void)handle; }
