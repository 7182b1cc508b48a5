/* A module that hands every call to the real module HANGUL_REAL_MODULE and counts in the
 * shared tally the calls with input and the bytes the real module converted: a conversion's
 * work, as the modules see it. The entry points
 * are stored through object pointers, as POSIX has dlsym's results taken. */
#include <dlfcn.h>
#include <errno.h>
#include <stdlib.h>

#include "icv_plugin.h"
#include "module_tally.h"

#define COUNTING_EXPORT __attribute__((visibility("default")))

struct counting_handle {
    void *library;
    icv_iconv_fn *convert;
    icv_close_fn *close;
    void *real;
};

COUNTING_EXPORT void *_icv_open(void) {
    struct counting_handle *h = calloc(1, sizeof *h);
    if (h == NULL) return ICV_FAILED_HANDLE;
    h->library = dlopen(HANGUL_REAL_MODULE, RTLD_NOW | RTLD_LOCAL);
    icv_open_fn *open = NULL;
    if (h->library != NULL) {
        *(void **)&open = dlsym(h->library, ICV_OPEN_SYMBOL);
        *(void **)&h->convert = dlsym(h->library, ICV_ICONV_SYMBOL);
        *(void **)&h->close = dlsym(h->library, ICV_CLOSE_SYMBOL);
    }
    if (open != NULL) h->real = open();
    if (open == NULL || h->convert == NULL || h->close == NULL || h->real == ICV_FAILED_HANDLE) {
        if (h->library != NULL) dlclose(h->library);
        free(h);
        errno = ELIBBAD;
        return ICV_FAILED_HANDLE;
    }
    return h;
}

COUNTING_EXPORT size_t _icv_iconv(void *handle, const char **inbuf, size_t *inbytesleft, char **outbuf,
                                  size_t *outbytesleft) {
    struct counting_handle *h = handle;
    const int counted = inbuf != NULL && *inbuf != NULL && inbytesleft != NULL && *inbytesleft > 0;
    const size_t offered = counted ? *inbytesleft : 0;
    const size_t result = h->convert(h->real, inbuf, inbytesleft, outbuf, outbytesleft);
    if (counted) module_tally_add(offered - *inbytesleft);
    return result;
}

COUNTING_EXPORT void _icv_close(void *handle) {
    struct counting_handle *h = handle;
    h->close(h->real);
    dlclose(h->library);
    free(h);
}
