// One open conversion as the public API serves it: the route's chain (its module and the host
// step before or behind it), the pivot between them, and how its stops are settled and told.
#pragma once

#include "registry.hpp"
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
using hangul_runner::policy;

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

    // What the character at in (left bytes, at least 1) is, as hangul_iconv_unconvertible and
    // hangul_iconv_skip_invalid tell it. At the character where the latest call stopped with
    // EILSEQ it is what that call found, at no cost.
    character describe(const byte *in, std::size_t left) const;

    // The substitutes that the latest call wrote, whether it succeeded or not.
    std::size_t substitutions() const { return substitutions_; }

    // What the latest call left out under //IGNORE, whether it succeeded or not.
    struct omissions {
        std::size_t invalid = 0;
        std::size_t without_counterpart = 0;
        std::size_t first_offset = 0;  // of the first, from the call's input
    };
    const omissions &omitted() const { return omitted_; }

    // The contract of hangul_iconv_write_substitute (see hangul_iconv.h).
    std::size_t write_substitute(char **outbuf, std::size_t *outbytesleft);

    // A reset to the middle of a text that begins with head[0, size): read in the order its
    // mark chose, with no mark or signature read, and a mark written only if the output has
    // not begun (see hangul_iconv_begin_piece).
    void begin_piece(const byte *head, std::size_t size, bool output_begun);

private:
    // What the character at in is; why is the stop that a run made there, from which the kind
    // may follow, or none.
    character describe(const byte *in, std::size_t left, hangul_runner::stop why) const;
    static character describe_stop(const void *self, const byte *in, std::size_t left, hangul_runner::stop why);
    character probe(const byte *in, const character &valid) const;

    // A character's description depends on no more than its first four bytes and on whether
    // the input ends within them.
    struct described_stop {
        static constexpr std::size_t key_size = 4;
        std::size_t key_length = 0;  // none kept when 0
        byte key[key_size];
        character what;
        bool matches(const byte *in, std::size_t left) const;
    };

    hangul_runner::module_step module_;
    form_step form_;                // the Unicode side: the host step's state, or how the encoder's input reads
    form_step *source_form_;        // form_ when the source is a Unicode form, whose mark is read; else null
    hangul_runner::chain chain_;
    hangul_runner::settling settling_;
    bool unreported_omission_ = false;  // //IGNORE left something out that no call has reported yet
    std::size_t substitutions_ = 0;
    omissions omitted_;
    hangul_runner::pace pace_;  // what the latest call left for the next
    described_stop last_stop_;  // of the latest call, when it stopped with EILSEQ
    byte pivot_[pivot_size];
};

}  // namespace hangul_iconv_host
