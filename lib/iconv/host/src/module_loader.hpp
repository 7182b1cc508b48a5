// Finds the module folder, loads a module from it once for the life of the process, and opens
// and closes the module's own handles.
//
// A module file is checked and loaded as module_file.hpp describes. A loaded module stays
// loaded: later opens from the same module folder reuse it.
#pragma once

#include "icv_plugin.h"
#include "module_file.hpp"

#include <string>

namespace hangul_iconv_host {

// One open handle of a loaded module.
struct loaded_module {
    icv_iconv_fn *convert = nullptr;
    icv_close_fn *close = nullptr;
    void *state = nullptr;
};

// Why an open failed: the errno to report and the message for hangul_iconv_last_error.
struct open_failure {
    int error_number = 0;
    std::string message;
};

// Opens a handle of module_file (a name from the route table, kept by the caller for the life of
// the process) from the module folder, loading the module on its first use. Returns true and
// fills module, or false and fills failure; a failure leaves loaded only what was loaded before.
// Safe to call from several threads at once. May throw std::bad_alloc, holding nothing then.
bool open_module(const char *module_file, hangul_runner::module_role role, loaded_module &module,
                 open_failure &failure);

// Closes the module's handle; the module stays loaded.
void close_module(loaded_module &module);

}  // namespace hangul_iconv_host
