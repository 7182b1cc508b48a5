#include "substitution_policy.hpp"

#include "ascii.hpp"
#include "icv_plugin.h"

#include <cstring>

namespace hangul_runner {

namespace {

constexpr unsigned char encoder_substitute = ICV_ENCODER_SUBSTITUTE;
constexpr unsigned char substitute_high = ICV_DECODER_SUBSTITUTE >> 8;
constexpr unsigned char substitute_low = ICV_DECODER_SUBSTITUTE & 0xFF;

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

encoding_request split_suffixes(std::string_view full_name) {
    const std::size_t slashes = full_name.find("//");
    if (slashes == std::string_view::npos) return {full_name, {}};
    encoding_request r{std::string_view(full_name.data(), slashes), {}};
    const char *at = full_name.data() + slashes + 2;
    const char *const end = full_name.data() + full_name.size();
    while (at < end) {
        const char *suffix_end = at;
        while (suffix_end < end && *suffix_end != '/' && *suffix_end != ',') ++suffix_end;
        const std::string_view suffix(at, static_cast<std::size_t>(suffix_end - at));
        if (equal_ignoring_ascii_case(suffix, "TRANSLIT")) r.suffixes.transliterate = true;
        if (equal_ignoring_ascii_case(suffix, "IGNORE")) r.suffixes.ignore = true;
        at = suffix_end + 1;
    }
    return r;
}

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
            if (o.substituted++ == 0) o.first_substituted = offset(units, unit) / 2;
            if (!p.transliterate) moved.drop(q, 1);
        }
        read = q + 1;
        walked = read;
        unit += 2;
    }
    o.output_size = offset(output, moved.finish(end));
    return o;
}

std::size_t find_decoded_substitute(const unsigned char *units, std::size_t from, std::size_t count,
                                    bool little_endian) {
    // The low byte is the rarer: find it, then check its unit.
    const std::size_t low_offset = little_endian ? 0 : 1;
    const unsigned char *const end = units + 2 * count;
    for (const unsigned char *read = units + 2 * from;;) {
        const unsigned char *q = find_byte(read, end, substitute_low);
        if (q == nullptr) return count;
        read = q + 1;
        if (offset(units, q) % 2 != low_offset) continue;
        const unsigned char *unit = q - low_offset;
        if (unit[1 - low_offset] == substitute_high) return offset(units, unit) / 2;
    }
}

run_outcome apply_to_decoded(policy p, unsigned char *output, std::size_t count, bool little_endian) {
    run_outcome o{count, 2 * count, 0, false};
    compactor moved{output, output};
    for (std::size_t at = 0; (at = find_decoded_substitute(output, at, count, little_endian)) < count; ++at) {
        if (!p.transliterate && !p.ignore) return {at, 2 * at, 0, true};
        if (o.substituted++ == 0) o.first_substituted = at;
        if (!p.transliterate) moved.drop(output + 2 * at, 2);
    }
    o.output_size = offset(output, moved.finish(output + 2 * count));
    return o;
}

}  // namespace hangul_runner
