#include "substitution_policy.hpp"

#include <cstring>

namespace hangul_policy {

namespace {

constexpr unsigned char encoder_substitute = 0x3F;

// memchr for [p, end), which may be empty and then null.
template <class Byte>
Byte *find_byte(Byte *p, Byte *end, unsigned char value) {
    return p < end ? static_cast<Byte *>(std::memchr(p, value, static_cast<std::size_t>(end - p))) : nullptr;
}

// Moves the kept bytes down over the dropped ones as the scan goes.
struct compactor {
    unsigned char *write;
    const unsigned char *pending;  // start of the bytes not yet moved
    void drop(const unsigned char *at, std::size_t length) {
        if (write != pending) std::memmove(write, pending, static_cast<std::size_t>(at - pending));
        write += at - pending;
        pending = at + length;
    }
    unsigned char *finish(const unsigned char *end) {
        drop(end, 0);
        return write;
    }
};

// How often '?' occurs in [p, end).
std::size_t count_question_marks(const unsigned char *p, const unsigned char *end) {
    std::size_t n = 0;
    while ((p = find_byte(p, end, encoder_substitute)) != nullptr) {
        ++n;
        ++p;
    }
    return n;
}

// How many of the big-endian units [units, units + 2 * count) are U+003F.
std::size_t count_question_units(const unsigned char *units, std::size_t count) {
    std::size_t n = 0;
    const unsigned char *const end = units + 2 * count;
    for (const unsigned char *p = units + 1; p < end; ++p) {
        p = find_byte(p, end, encoder_substitute);
        if (p == nullptr) break;
        n += (p - units) % 2 == 1 && p[-1] == 0;
    }
    return n;
}

std::size_t offset(const unsigned char *from, const unsigned char *to) { return static_cast<std::size_t>(to - from); }

}  // namespace

run_outcome apply_to_encoded(policy p, const unsigned char *units, std::size_t count,
                             unsigned char *output, std::size_t size) {
    run_outcome o{count, size, 0, false};
    unsigned char *const end = output + size;
    // Text with '?' of its own but no substitute, the usual case, is told by counting alone.
    const std::size_t marks = count_question_marks(output, end);
    if (marks == 0 || marks == count_question_units(units, count)) return o;
    compactor moved{output, output};
    const unsigned char *unit = units;
    const unsigned char *walked = output;  // where the output of `unit` begins
    // 0x3F is never a trail byte, so each one found starts a character.
    for (unsigned char *read = output;;) {
        unsigned char *q = find_byte(read, end, encoder_substitute);
        if (q == nullptr) break;
        // Every character before q is a true one: one byte below U+0080, two above.
        while (walked < q) {
            walked += unit[0] == 0 && unit[1] < 0x80 ? 1 : 2;
            unit += 2;
        }
        if (unit[0] != 0 || unit[1] != encoder_substitute) {
            if (!p.transliterate && !p.ignore) return {offset(units, unit) / 2, offset(output, q), 0, true};
            ++o.substituted;
            if (!p.transliterate) moved.drop(q, 1);
        }
        read = q + 1;
        walked = read;
        unit += 2;
    }
    o.output_size = offset(output, moved.finish(end));
    return o;
}

run_outcome apply_to_decoded(policy p, unsigned char *output, std::size_t count, bool little_endian) {
    const std::size_t size = 2 * count;
    run_outcome o{count, size, 0, false};
    unsigned char *const end = output + size;
    compactor moved{output, output};
    // U+FFFD is FD FF little-endian, FF FD big-endian: find the rarer FD byte, then check its unit.
    const std::size_t fd_offset = little_endian ? 0 : 1;
    for (unsigned char *read = output;;) {
        unsigned char *q = find_byte(read, end, 0xFD);
        if (q == nullptr) break;
        read = q + 1;
        if (offset(output, q) % 2 != fd_offset) continue;
        unsigned char *unit = q - fd_offset;
        if (unit[1 - fd_offset] != 0xFF) continue;
        if (!p.transliterate && !p.ignore) return {offset(output, unit) / 2, offset(output, unit), 0, true};
        ++o.substituted;
        if (!p.transliterate) moved.drop(unit, 2);
        read = unit + 2;
    }
    o.output_size = offset(output, moved.finish(end));
    return o;
}

}  // namespace hangul_policy
