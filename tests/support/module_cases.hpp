// The modules of the build that a test program was made for, as cases of parameterised tests:
// a name for the test, the path to load and the kind the model takes.
#pragma once

#include <ostream>

#include "model.hpp"

namespace hangul_test {

struct module_case {
    const char *name;
    const char *path;
    module_kind kind;
};

inline void PrintTo(const module_case &c, std::ostream *os) { *os << c.name; }

inline constexpr module_case every_module[] = {
    {"decoder_little", HANGUL_DECODER_LITTLE, module_kind::decoder_little},
    {"decoder_big", HANGUL_DECODER_BIG, module_kind::decoder_big},
    {"encoder", HANGUL_ENCODER, module_kind::encoder},
};

// The two decoders alone.
inline constexpr module_case decoder_modules[] = {every_module[0], every_module[1]};

}  // namespace hangul_test
