// The supported pairs and how each is served: one module, or a module with one of the host's
// Unicode steps in front of it or behind it, chained through big-endian UCS-2. Every Unicode
// encoding of the registry converts to and from code page 949.
#pragma once

#include "registry.hpp"
#include "runner.hpp"

#include <cstddef>
#include <span>

namespace hangul_iconv_host {

// A module file and how its output reads.
struct route_module {
    const char *file;  // a file name in the module folder
    hangul_runner::module_role role;
};

enum class route_shape {
    decoder,            // a decoder alone: code page 949 to UCS-2 of its byte order
    encoder,            // the encoder alone: UCS-2BE to code page 949
    decoder_then_form,  // the big-endian decoder, then the host's step to a Unicode form
    form_then_encoder,  // the host's step from a Unicode form, then the encoder
};

struct route {
    encoding from;
    encoding to;
    route_module module;
    route_shape shape;
};

// Each Unicode encoding's two pairs, in the registry's order.
std::span<const route> routes();

// The route for the pair, or null when the pair is not supported.
const route *find_route(encoding from, encoding to);

}  // namespace hangul_iconv_host
