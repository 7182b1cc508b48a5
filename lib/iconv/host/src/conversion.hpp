// One open conversion as the public API serves it: the route's module and host step, the
// pivot between them, and what happens to a character without a counterpart.
#pragma once

#include "chain.hpp"
#include "encodings.hpp"
#include "forms.hpp"
#include "routes.hpp"

#include <cstddef>
#include <cstdint>

namespace hangul_iconv_host {

// A buffer that no call can be given: null with bytes in it, or ending past the address space or
// further from its start than pointer differences reach.
inline bool unusable_buffer(const void *p, std::size_t size) {
    return (p == nullptr && size != 0) || size > static_cast<std::size_t>(PTRDIFF_MAX) ||
           UINTPTR_MAX - reinterpret_cast<std::uintptr_t>(p) < size;
}

// What the character at a cursor is, as hangul_iconv_unconvertible reports it.
enum class character_kind { invalid = 0, no_counterpart = 1, convertible = 2, incomplete = 3 };

class conversion {
public:
    // 16,384 units: more than a module's search window holds keys, so that a module call
    // through the pivot can fill whole windows of Korean text. Twice that measured up to 8%
    // faster on mixed text through UTF-8, for twice the memory of every open conversion.
    static constexpr std::size_t pivot_size = 32768;

    // module: the route's module, open; it stays the caller's to close.
    conversion(const route &r, policy rule, conversion_step module);
    conversion(const conversion &) = delete;
    conversion &operator=(const conversion &) = delete;

    // The contract of hangul_iconv (see hangul_iconv.h).
    std::size_t convert(char **inbuf, std::size_t *inbytesleft, char **outbuf, std::size_t *outbytesleft);

    // What the character at in (left bytes, at least 1) is; stores its code in *code for
    // no_counterpart and convertible.
    character_kind classify(const unsigned char *in, std::size_t left, unsigned long *code) const;

    // The bytes that hangul_iconv_skip_invalid passes at in (left >= 1).
    std::size_t skip_length(const unsigned char *in, std::size_t left) const;

    // A reset to the middle of a text that begins with head[0, size): read in the order its
    // mark chose, with no mark or signature read, and a mark written only if the output has
    // not begun (see hangul_iconv_begin_piece).
    void begin_piece(const unsigned char *head, std::size_t size, bool output_begun);

private:
    int convert_by_module(const char *&in, std::size_t &in_left, char *&out, std::size_t &out_left);
    std::size_t character_length(const unsigned char *in, std::size_t left) const;

    route_shape shape_;
    encoding source_;
    policy rule_;
    conversion_step module_;
    byte_order decoder_order_ = byte_order::big;
    form_step form_;  // the Unicode side: the host step's state, or how the encoder's input reads
    substitute_log log_;
    bool omitted_ = false;  // //IGNORE left something out that no call has reported yet
    chain chain_{};
    char pivot_[pivot_size];
};

}  // namespace hangul_iconv_host
