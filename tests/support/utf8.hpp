// The UTF-8 of a code point as the tests write it by hand (one to four bytes, the value not
// checked), apart from the host's steps that they check. The reference model keeps its own.
#pragma once

#include <cstdint>

#include "support/outcome.hpp"

namespace hangul_test {

inline void append_utf8(bytes &b, std::uint32_t c) {
    const auto byte = [](std::uint32_t v) { return static_cast<std::uint8_t>(v); };
    if (c < 0x80) {
        b.push_back(byte(c));
    } else if (c < 0x800) {
        b.insert(b.end(), {byte(0xC0 | c >> 6), byte(0x80 | (c & 0x3F))});
    } else if (c < 0x10000) {
        b.insert(b.end(), {byte(0xE0 | c >> 12), byte(0x80 | (c >> 6 & 0x3F)), byte(0x80 | (c & 0x3F))});
    } else {
        b.insert(b.end(), {byte(0xF0 | c >> 18), byte(0x80 | (c >> 12 & 0x3F)), byte(0x80 | (c >> 6 & 0x3F)),
                           byte(0x80 | (c & 0x3F))});
    }
}

inline bytes utf8_of(std::uint32_t c) {
    bytes b;
    append_utf8(b, c);
    return b;
}

}  // namespace hangul_test
