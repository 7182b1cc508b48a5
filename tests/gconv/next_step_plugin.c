/* A plug-in of the C library's conversion framework from the internal form, the form the
   bridge's decoding step hands on, so that a conversion from the bridge's name to this plug-in's
   puts a loaded plug-in right after the bridge. Its gconv_init overwrites the function that the
   framework stored for it, mangled, with the plain address: unmangled, that is no plug-in's
   function, so the bridge must refuse to call it; if it ever did, the call would crash. */
#include <gconv.h>

int gconv(struct __gconv_step *step, struct __gconv_step_data *data, const unsigned char **inptrp,
          const unsigned char *inend, unsigned char **outbufstart, size_t *irreversible, int do_flush,
          int consume_incomplete);

__attribute__((visibility("default"))) int gconv_init(struct __gconv_step *step) {
    step->__min_needed_from = 4;
    step->__max_needed_from = 4;
    step->__min_needed_to = 1;
    step->__max_needed_to = 1;
    step->__stateful = 0;
    step->__fct = gconv;
    return __GCONV_OK;
}

__attribute__((visibility("default"))) int gconv(struct __gconv_step *step, struct __gconv_step_data *data,
                                                 const unsigned char **inptrp, const unsigned char *inend,
                                                 unsigned char **outbufstart, size_t *irreversible, int do_flush,
                                                 int consume_incomplete) {
    (void)step, (void)data, (void)outbufstart, (void)irreversible, (void)do_flush, (void)consume_incomplete;
    if (inptrp != 0) *inptrp = inend; /* takes everything, writes nothing */
    return __GCONV_EMPTY_INPUT;
}
