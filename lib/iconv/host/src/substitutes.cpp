#include "substitutes.hpp"

#include <cstring>

namespace hangul_iconv_host {

namespace {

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

enum class action { keep, drop, stop };

action action_for(const policy &rule) {
    if (rule.translit) return action::keep;
    return rule.ignore ? action::drop : action::stop;
}

// How often '?' occurs in [p, end).
std::size_t count_question_marks(const unsigned char *p, const unsigned char *end) {
    std::size_t n = 0;
    while ((p = find_byte(p, end, '?')) != nullptr) {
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
        p = find_byte(p, end, '?');
        if (p == nullptr) break;
        n += (p - units) % 2 == 1 && p[-1] == 0;
    }
    return n;
}

}  // namespace

std::size_t settle_encoder_output(substitute_log &log, const unsigned char *units, std::size_t unit_count,
                                  unsigned char *out, unsigned char **out_end) {
    unsigned char *const end = *out_end;
    // Text with '?' of its own but no substitute, the usual case, is told by counting alone.
    const std::size_t marks = count_question_marks(out, end);
    if (marks == 0 || marks == count_question_units(units, unit_count)) return no_stop;
    const action what = action_for(log.rule);
    compactor moved{out, out};
    const unsigned char *unit = units;
    const unsigned char *walked = out;  // where the output of `unit` begins
    for (unsigned char *read = out;;) {
        unsigned char *q = find_byte(read, end, '?');
        if (q == nullptr) break;
        // Every character before q is a true one: one byte below U+0080, two above.
        while (walked < q) {
            walked += unit[0] == 0 && unit[1] < 0x80 ? 1 : 2;
            unit += 2;
        }
        const bool substitute = unit[0] != 0 || unit[1] != '?';
        if (substitute) {
            if (what == action::stop) {
                *out_end = q;
                return static_cast<std::size_t>(unit - units) / 2;
            }
            if (what == action::keep) ++log.kept;
            if (what == action::drop) {
                log.dropped = true;
                moved.drop(q, 1);
            }
        }
        read = q + 1;
        walked = read;
        unit += 2;
    }
    *out_end = moved.finish(end);
    return no_stop;
}

std::size_t settle_decoder_output(substitute_log &log, byte_order order, unsigned char *out,
                                  unsigned char **out_end) {
    unsigned char *const end = *out_end;
    const action what = action_for(log.rule);
    compactor moved{out, out};
    // U+FFFD is FD FF little-endian, FF FD big-endian: find the FD byte, then check its unit.
    const std::size_t fd_offset = order == byte_order::little ? 0 : 1;
    for (unsigned char *read = out;;) {
        unsigned char *q = find_byte(read, end, 0xFD);
        if (q == nullptr) break;
        const auto offset = static_cast<std::size_t>(q - out);
        read = q + 1;
        if (offset % 2 != fd_offset) continue;
        unsigned char *unit = q - fd_offset;
        if (unit[1 - fd_offset] != 0xFF) continue;
        if (what == action::stop) {
            *out_end = unit;
            return static_cast<std::size_t>(unit - out) / 2;
        }
        if (what == action::keep) ++log.kept;
        if (what == action::drop) {
            log.dropped = true;
            moved.drop(unit, 2);
        }
        read = unit + 2;
    }
    *out_end = moved.finish(end);
    return no_stop;
}

}  // namespace hangul_iconv_host
