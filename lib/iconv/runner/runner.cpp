#include "runner.hpp"

#include <cerrno>
#include <cstring>

namespace hangul_runner {

// What the rounds of a run counted: the policy's work on the module's output.
struct round_tally {
    std::size_t kept = 0;
    std::size_t dropped = 0;
};

// Why the rounds ended. The policy saw every character before a stop except where the module
// itself ran out of room on one it did not convert.
struct round_stop {
    stop why;
    bool before_policy = false;
};

namespace {

// Input of the module alone: pieces small enough that its output is still in the cache when the
// policy scans it, and large enough for the modules' windows of searches in key order.
constexpr std::size_t piece_size = std::size_t{64} << 10;
constexpr std::size_t unit = 2;
constexpr std::size_t most_encoded_per_unit = 2;

stop stop_of(int error) {
    switch (error) {
    case E2BIG: return stop::output_full;
    case EILSEQ: return stop::invalid;
    case EINVAL: return stop::incomplete;
    default: return stop::broken;
    }
}

std::size_t size_between(const byte *from, const byte *to) { return static_cast<std::size_t>(to - from); }

std::size_t clamp(std::size_t v, std::size_t low, std::size_t high) { return v < low ? low : v > high ? high : v; }

bool stops_for_room_first(const room_first &first, const byte *in, const byte *in_end, const byte *out,
                          const byte *out_end) {
    return size_between(in, in_end) >= first.input && size_between(out, out_end) < first.output;
}

std::size_t front_input_length(const front_step &f, const byte *in, std::size_t characters) {
    const byte *at = in;
    for (; characters > 0; --characters) at += f.character_length(f.state, at);
    return size_between(in, at);
}

// The policy on what the module converted: `consumed` bytes at in became `written` at out.
run_outcome judge(const module_step &m, policy p, const byte *in, std::size_t consumed, byte *out,
                  std::size_t written) {
    if (m.role == module_role::encoder) return apply_to_encoded(p, in, consumed / unit, out, written);
    // A decoder writes one unit for every character: when it read no more bytes than it wrote
    // units, it met no pair, and so wrote no substitute.
    const std::size_t units = written / unit;
    if (consumed <= units) return {units, written, 0, false};
    return apply_to_decoded(p, out, units, m.role == module_role::decoder_little);
}

void count(round_tally &t, policy p, const run_outcome &o) {
    (p.transliterate ? t.kept : t.dropped) += o.substituted;
}

round_stop rounds_of_module_alone(const chain &c, policy p, const byte *&in, const byte *in_end, byte *&out,
                                  byte *out_end, round_tally &t) {
    while (in < in_end) {
        if (stops_for_room_first(c.first, in, in_end, out, out_end)) return {stop::output_full};
        const byte *const in_start = in;
        byte *const out_start = out;
        const std::size_t left = size_between(in, in_end);
        const std::size_t piece = left < piece_size ? left : piece_size;
        const step_result r = call_module(c.module, in, piece, out, size_between(out, out_end));
        // Cut by the piece's end, not the input's: the next piece has the rest.
        const stop why = r.why == stop::incomplete && piece < left ? stop::none : r.why;
        const run_outcome o = judge(c.module, p, in_start, r.consumed, out_start, r.written);
        count(t, p, o);
        out = out_start + o.output_size;
        if (o.stopped) {
            in = in_start + module_input_length(c.module.role, in_start, o.characters_taken);
            return {stop::no_counterpart};
        }
        in = in_start + r.consumed;
        if (why == stop::output_full && o.output_size < r.written) continue;  // dropped characters made room
        if (why != stop::none) return {why, why == stop::output_full};
    }
    return {stop::none};
}

// Each round takes no more characters into the pivot than the caller's room is sure to hold,
// so that what the front step converts is not thrown away however small the room, and at least
// one, so that the steps report what stops them. An error of the front step is reported once
// everything before it is written.
round_stop rounds_of_front_then_encoder(const chain &c, policy p, const byte *&in, const byte *in_end, byte *&out,
                                        byte *out_end, round_tally &t) {
    while (in < in_end) {
        if (stops_for_room_first(c.first, in, in_end, out, out_end)) return {stop::output_full};
        const byte *const round_start = in;
        const std::size_t room = size_between(out, out_end);
        const std::size_t units = clamp(room / most_encoded_per_unit, 1, c.pivot.size / unit);
        const step_result f = c.front.convert(c.front.state, in, size_between(in, in_end), c.pivot.data, unit * units);
        if (f.written > 0) {
            byte *const target = c.staging.data != nullptr ? c.staging.data : out;
            const std::size_t target_room = c.staging.data != nullptr && c.staging.size < room ? c.staging.size : room;
            const step_result r = call_module(c.module, c.pivot.data, f.written, target, target_room);
            const run_outcome o = judge(c.module, p, c.pivot.data, r.consumed, target, r.written);
            count(t, p, o);
            if (target != out) std::memcpy(out, target, o.output_size);
            out += o.output_size;
            if (o.stopped) {
                in = round_start + front_input_length(c.front, round_start, o.characters_taken);
                return {stop::no_counterpart};
            }
            if (r.why != stop::none) {
                in = round_start + front_input_length(c.front, round_start, r.consumed / unit);
                if (r.why == stop::output_full && o.output_size < r.written) continue;  // dropped characters made room
                return {r.why, r.why == stop::output_full};
            }
        }
        in = round_start + f.consumed;
        if (f.why == stop::output_full && f.written > 0) continue;  // the pivot is full
        if (f.why != stop::none) return {f.why};
    }
    return {stop::none};
}

// The pivot of a round: the end of the room that the round's output fills, where the back step
// converts in place and the room holds a unit's output, else the chain's own.
buffer round_pivot(const chain &c, byte *out, const byte *out_end) {
    const std::size_t most = c.back.most_output_per_unit;
    const std::size_t fitting = size_between(out, out_end) / most;
    if (c.back.in_place && fitting > 0) return {out + (most - unit) * fitting, unit * fitting};
    return {c.pivot.data, unit * clamp(fitting, 1, c.pivot.size / unit)};
}

// The back step converts the pivot a stretch at a time, up to each substitute, which the policy
// keeps, drops or stops at before the back step looks at the room.
round_stop rounds_of_decoder_then_back(const chain &c, policy p, const byte *&in, const byte *in_end, byte *&out,
                                       byte *out_end, round_tally &t) {
    const bool little = c.module.role == module_role::decoder_little;
    while (in < in_end) {
        if (stops_for_room_first(c.first, in, in_end, out, out_end)) return {stop::output_full};
        const byte *const round_start = in;
        const buffer pivot = round_pivot(c, out, out_end);
        const step_result r = call_module(c.module, in, size_between(in, in_end), pivot.data, pivot.size);
        const std::size_t produced = r.written / unit;
        const bool met_pairs = r.consumed > produced;  // else it wrote no substitute (see judge)
        for (std::size_t from = 0;;) {
            const std::size_t at = met_pairs ? find_decoded_substitute(pivot.data, from, produced, little) : produced;
            const std::size_t end = p.transliterate && at < produced ? at + 1 : at;
            if (end > from) {
                const step_result b = c.back.convert(c.back.state, pivot.data + unit * from, unit * (end - from), out,
                                                     size_between(out, out_end));
                out += b.written;
                if (b.why != stop::none) {
                    in = round_start + module_input_length(c.module.role, round_start, from + b.consumed / unit);
                    return {b.why};
                }
            }
            if (at == produced) break;
            if (p.transliterate) {
                ++t.kept;
            } else if (p.ignore) {
                ++t.dropped;
            } else {
                in = round_start + module_input_length(c.module.role, round_start, at);
                return {stop::no_counterpart};
            }
            from = at + 1;
        }
        in = round_start + r.consumed;
        if (r.why == stop::output_full) continue;  // the pivot is full
        if (r.why != stop::none) return {r.why};
    }
    return {stop::none};
}

}  // namespace

std::size_t module_input_length(module_role role, const byte *in, std::size_t characters) {
    if (role == module_role::encoder) return unit * characters;
    const byte *at = in;
    for (; characters > 0; --characters) at += *at < 0x80 ? 1 : 2;
    return size_between(in, at);
}

int error_number(stop why) {
    switch (why) {
    case stop::none: return 0;
    case stop::output_full: return E2BIG;
    case stop::invalid:
    case stop::no_counterpart: return EILSEQ;
    case stop::incomplete: return EINVAL;
    case stop::broken: break;
    }
    return EBADF;
}

step_result call_module(const module_step &m, const byte *in, std::size_t in_size, byte *out, std::size_t out_size) {
    const char *input = reinterpret_cast<const char *>(in);
    char *output = reinterpret_cast<char *>(out);
    std::size_t in_left = in_size, out_left = out_size;
    const int saved_errno = errno;
    const bool failed = m.convert(m.handle, &input, &in_left, &output, &out_left) == ICV_FAILED_SIZE;
    const stop why = failed ? stop_of(errno) : stop::none;
    errno = saved_errno;
    return {in_size - in_left, out_size - out_left, why};
}

chain module_alone(module_step m, room_first first) {
    return {m, {}, {}, {}, {}, first, rounds_of_module_alone};
}

chain front_then_encoder(front_step f, module_step encoder, buffer pivot, buffer staging, room_first first) {
    return {encoder, f, {}, pivot, staging, first, rounds_of_front_then_encoder};
}

chain decoder_then_back(module_step decoder, back_step b, buffer pivot, room_first first) {
    return {decoder, {}, b, pivot, {}, first, rounds_of_decoder_then_back};
}

run_result run(const chain &c, const settling &s, const byte *in, std::size_t in_size, byte *out,
               std::size_t out_size) {
    const byte *cursor = in;
    const byte *const in_end = in + in_size;
    byte *out_cursor = out;
    byte *const out_end = out + out_size;
    round_tally t;
    run_result r{};
    for (;;) {
        const round_stop rs = c.rounds(c, s.rule, cursor, in_end, out_cursor, out_end, t);
        r.why = rs.why;
        r.described = false;
        const bool for_room = rs.why == stop::output_full && rs.before_policy && s.refuse_before_room &&
                              !s.rule.transliterate;
        if (rs.why != stop::invalid && rs.why != stop::no_counterpart && !for_room) break;
        const character at = s.describe(s.context, cursor, size_between(cursor, in_end), rs.why);
        r.described = true;
        r.at_stop = at;
        const bool lacking = at.kind == character_kind::no_counterpart;
        if (at.length == 0) break;
        if (for_room) {
            if (!lacking) break;  // it needs the room
            if (!s.rule.ignore) {
                r.why = stop::no_counterpart;
                break;
            }
        } else if (lacking && s.rule.transliterate && c.module.role == module_role::encoder) {
            // A character that the encoder refused, or UCS-2 cannot carry: the substitute is the run's to write.
            if (out_cursor == out_end) {
                r.why = stop::output_full;
                break;
            }
            *out_cursor++ = ICV_ENCODER_SUBSTITUTE;
            ++t.kept;
            cursor += at.length;
            continue;
        } else if (!s.rule.ignore || (!lacking && at.kind != character_kind::invalid)) {
            if (lacking) r.why = stop::no_counterpart;
            break;
        }
        ++t.dropped;
        cursor += at.length;
    }
    r.consumed = size_between(in, cursor);
    r.written = size_between(out, out_cursor);
    r.kept = t.kept;
    r.dropped = t.dropped;
    return r;
}

}  // namespace hangul_runner
