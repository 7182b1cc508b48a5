// Finds the module folder and loads a module from it: dlopen by absolute path, the three entry
// points by dlsym, and the module's own handle.
#pragma once

#include "hangul_core.h"

#include <string>

namespace hangul_iconv_host {

struct loaded_module {
    void *library = nullptr;
    icv_iconv_fn *convert = nullptr;
    icv_close_fn *close = nullptr;
    void *state = nullptr;
};

// Why an open failed: the errno to report and the message for hangul_iconv_last_error.
struct open_failure {
    int error_number = 0;
    std::string message;
};

// Loads module_file (a name from the route table) from the module folder and opens its
// handle. Returns true and fills module, or false and fills failure, leaving nothing loaded.
bool load_module(const char *module_file, loaded_module &module, open_failure &failure);

// Closes the module's handle and unloads it.
void unload_module(loaded_module &module);

}  // namespace hangul_iconv_host
