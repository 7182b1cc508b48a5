// The supported pairs and how each is served: one module, or a module with one of the host's
// UTF-8 steps in front of it or behind it, chained through big-endian UCS-2.
#pragma once

#include "encodings.hpp"

#include <cstddef>
#include <span>

namespace hangul_iconv_host {

using step_fn = std::size_t(void *, const char **, std::size_t *, char **, std::size_t *);

struct route {
    encoding from;
    encoding to;
    const char *module_file;  // a file name in the module folder
    step_fn *host_before;     // converts the input into the module's input, or null
    step_fn *host_after;      // converts the module's output into the target, or null
};

std::span<const route> routes();

// The route for the pair, or null when the pair is not supported.
const route *find_route(encoding from, encoding to);

}  // namespace hangul_iconv_host
