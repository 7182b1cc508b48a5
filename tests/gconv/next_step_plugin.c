/* A plug-in of the C library's conversion framework that takes UCS-4LE, the form the bridge's
   decoding step hands on, so that a conversion from the bridge's name to this plug-in's puts a
   loaded plug-in right after the bridge. The framework stores this plug-in's function pointers
   mangled, so the bridge must refuse to call it; if the bridge ever did, the call would crash. */
#include <gconv.h>

__attribute__((visibility("default"))) int gconv_init(struct __gconv_step *step) {
    step->__min_needed_from = 4;
    step->__max_needed_from = 4;
    step->__min_needed_to = 1;
    step->__max_needed_to = 1;
    step->__stateful = 0;
    return __GCONV_OK;
}

__attribute__((visibility("default"))) int gconv(struct __gconv_step *step, struct __gconv_step_data *data,
                                                 const unsigned char **inptrp, const unsigned char *inend,
                                                 unsigned char **outbufstart, size_t *irreversible, int do_flush,
                                                 int consume_incomplete) {
    (void)step, (void)data, (void)outbufstart, (void)irreversible, (void)do_flush, (void)consume_incomplete;
    if (inptrp != 0) *inptrp = inend;  /* takes everything, writes nothing */
    return __GCONV_EMPTY_INPUT;
}
