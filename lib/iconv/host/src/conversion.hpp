// One open conversion as the public API serves it: the route's chain (its module and the host
// step before or behind it), the pivot between them, and how its stops are settled and told.
#pragma once

#include "encodings.hpp"
#include "forms.hpp"
#include "routes.hpp"
#include "runner.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace hangul_iconv_host {

// A buffer that no call can be given: null with bytes in it, or ending past the address space or
// further from its start than pointer differences reach.
inline bool unusable_buffer(const void *p, std::size_t size) {
    return (p == nullptr && size != 0) || size > static_cast<std::size_t>(PTRDIFF_MAX) ||
           UINTPTR_MAX - reinterpret_cast<std::uintptr_t>(p) < size;
}

using hangul_runner::character;
using hangul_runner::character_kind;

class conversion {
public:
    // Bytes of the pivot between a module and its host step: 16,384 units, more than a module's
    // search window holds keys, so that a module call through the pivot fills whole windows.
    static constexpr std::size_t pivot_size = 32768;

    // module: the route's module, open; it stays the caller's to close.
    conversion(const route &r, policy rule, hangul_runner::module_step module);
    conversion(const conversion &) = delete;
    conversion &operator=(const conversion &) = delete;

    // The contract of hangul_iconv (see hangul_iconv.h).
    std::size_t convert(char **inbuf, std::size_t *inbytesleft, char **outbuf, std::size_t *outbytesleft);

    // What the character at in (left bytes, at least 1) is. why is the stop that a run made
    // there, from which the kind may follow, or none when no run stopped there.
    character describe(const byte *in, std::size_t left, hangul_runner::stop why) const;

private:
    static character describe_stop(const void *self, const byte *in, std::size_t left, hangul_runner::stop why);
    character probe(const byte *in, const character &valid) const;

    hangul_runner::module_step module_;
    form_step form_;                // the Unicode side: the host step's state, or how the encoder's input reads
    form_step *source_form_;        // form_ when the source is a Unicode form, whose mark is read; else null
    hangul_runner::chain chain_;
    hangul_runner::settling settling_;
    bool omitted_ = false;  // //IGNORE left something out that no call has reported yet
    byte pivot_[pivot_size];
};

}  // namespace hangul_iconv_host
