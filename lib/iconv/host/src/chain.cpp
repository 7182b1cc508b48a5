/*
 * Runs a two-step conversion in rounds until the input is used up or a step stops it. Each round
 * sizes the pivot by the output room left, lets the first step fill it and the second drain it,
 * and, where the chain logs an encoder's substitutes, settles those in the bytes just written.
 * Cursors live in locals and go back to the caller at a single exit, so progress made before an
 * error is kept. A stop in the second step wins over one in the first, as it lies earlier in the
 * input.
 */
#include "chain.hpp"
#include "icv_plugin.h"

#include <algorithm>
#include <cerrno>

namespace hangul_iconv_host {

namespace {

constexpr std::size_t failed = ICV_FAILED_SIZE;
constexpr std::size_t pivot_unit = 2;

// Reads lengths without an end check, so count may cover only characters the first step has
// accepted. In UTF-8, a count of 2 over 41 EA B0 80 moves 1 + 3 = 4 bytes.
const char *skip_characters(const chain &c, const char *p, std::size_t count) {
    for (; count > 0; --count) {
        const auto *at = reinterpret_cast<const unsigned char *>(p);
        p += c.source_form != nullptr ? form_character_length(c.source_form->form, c.source_form->order, at)
                                      : cp949_character_length(at);
    }
    return p;
}

// As many pivot units as the room is sure to take, at least one so that the steps report what
// stops them. A round that leaves room is followed by another.
std::size_t pivot_room_for(const chain &c, std::size_t out_left) {
    // With 10 bytes left and at most 3 per unit, 10 / 3 gives 3 units, so 6 pivot bytes; with 2
    // bytes left the quotient 0 is raised to 1.
    const std::size_t units = std::clamp<std::size_t>(out_left / c.most_output_per_unit, 1, c.pivot_size / pivot_unit);
    return units * pivot_unit;
}

}  // namespace

std::size_t convert_chain(const chain &c, const char **inbuf, std::size_t *inbytesleft,
                          char **outbuf, std::size_t *outbytesleft) {
    const int saved_errno = errno;
    const char *in = *inbuf;
    const char *const in_end = in + *inbytesleft;
    char *out = *outbuf;
    std::size_t out_left = *outbytesleft;
    int error = 0;
    while (in < in_end) {
        const char *const round_start = in;
        std::size_t in_left = static_cast<std::size_t>(in_end - in);
        char *pivot_end = c.pivot;
        std::size_t pivot_room = pivot_room_for(c, out_left);
        const bool first_stopped =
            c.first.convert(c.first.state, &in, &in_left, &pivot_end, &pivot_room) == failed;
        // Must be read at once, as the second step may overwrite errno.
        const int first_error = first_stopped ? errno : 0;

        const char *pivot_cursor = c.pivot;
        std::size_t pivot_left = static_cast<std::size_t>(pivot_end - c.pivot);
        char *const round_out = out;
        const std::size_t room = out_left;
        int second_error = 0;
        std::size_t freed = 0;
        if (c.second.convert(c.second.state, &pivot_cursor, &pivot_left, &out, &out_left) == failed) second_error = errno;
        if (c.encoder_output != nullptr) {
            const hangul_policy::run_outcome o = hangul_policy::apply_to_encoded(
                c.encoder_output->rule, reinterpret_cast<const unsigned char *>(c.pivot),
                static_cast<std::size_t>(pivot_cursor - c.pivot) / pivot_unit, reinterpret_cast<unsigned char *>(round_out),
                static_cast<std::size_t>(out - round_out));
            c.encoder_output->record(o);
            // Settling can shorten the round's output, so the cursor and the room are worked out
            // again from the round's start.
            freed = static_cast<std::size_t>(out - round_out) - o.output_size;
            out = round_out + o.output_size;
            out_left = room - o.output_size;
            if (o.stopped) {
                second_error = EILSEQ;
                pivot_cursor = c.pivot + o.characters_taken * pivot_unit;
            }
        }
        if (second_error != 0) {
            in = skip_characters(c, round_start, static_cast<std::size_t>(pivot_cursor - c.pivot) / pivot_unit);
            if (second_error == E2BIG && freed > 0) continue;  // dropped characters made room
            error = second_error;
            break;
        }
        // E2BIG from the first step only means that the pivot is full: go round again.
        if (first_stopped && first_error != E2BIG) {
            error = first_error;
            break;
        }
    }
    *inbuf = in;
    *inbytesleft = static_cast<std::size_t>(in_end - in);
    *outbuf = out;
    *outbytesleft = out_left;
    errno = error != 0 ? error : saved_errno;
    return error != 0 ? failed : 0;
}

}  // namespace hangul_iconv_host
