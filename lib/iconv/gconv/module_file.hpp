// One of the project's modules as the bridge uses it: loaded by file name from the module
// folder that lies at a fixed place relative to the bridge's own file, checked and loaded as
// module_check.hpp describes, its three entry points resolved by name, and one handle opened for
// the bridge's lifetime. The handle is shared by
// every conversion of the step, on any thread: a module only reads it.
#pragma once

#include "icv_plugin.h"

namespace hangul_gconv {

struct module_file {
    void *library;
    icv_iconv_fn *convert;
    icv_close_fn *close;
    void *state;
};

// Loads file (a plain file name) from the module folder and opens its handle. Returns true and
// fills m, or false with nothing loaded (a file that is missing, not a regular file, shorter than
// its ELF headers describe, or no module).
bool load_module(const char *file, module_file &m);

}  // namespace hangul_gconv
