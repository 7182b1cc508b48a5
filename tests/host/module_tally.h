/* What the counting modules hand to the real ones, kept in a library of its own so that the
 * modules, which the host loads by themselves, and the test that reads it share one tally. */
#ifndef HANGUL_MODULE_TALLY_H
#define HANGUL_MODULE_TALLY_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

struct module_tally {
    size_t calls;     /* _icv_iconv calls with input */
    size_t bytes_in;  /* the input bytes the real module converted in them */
};

__attribute__((visibility("default"))) void module_tally_add(size_t converted);
__attribute__((visibility("default"))) void module_tally_reset(void);
__attribute__((visibility("default"))) struct module_tally module_tally_read(void);

#ifdef __cplusplus
}
#endif

#endif
