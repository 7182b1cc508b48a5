#include "runner.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace hangul_runner {

// What the rounds of a run counted (the policy's work on the module's output), and their pace.
struct round_tally {
    pace *next;
    std::size_t kept = 0;
    std::size_t dropped = 0;
    std::size_t dropped_invalid = 0;  // of them, invalid input
    const byte *first_dropped = nullptr;
    std::size_t characters = 0;  // converted before the stop, if any
};

// Why the rounds ended. The policy saw every character before a stop except where the module
// itself ran out of room on one it did not convert. At a substitute that the policy stopped
// at, the rounds know the character, and its length is not 0.
struct round_stop {
    stop why;
    bool before_policy = false;
    character substituted{};
};

namespace {

// Input of the module alone: pieces small enough that its output is still in the cache when the
// policy scans it, and large enough for the modules' windows of searches in key order.
constexpr std::size_t piece_size = std::size_t{64} << 10;
constexpr std::size_t unit = 2;
constexpr std::size_t most_encoded_per_unit = 2;

// At most the pace's characters of units.
std::size_t paced(const round_tally &t, std::size_t units) {
    return t.next->units != 0 && t.next->units < units ? t.next->units : units;
}

// A round that converted all it was given lets the next take twice as much, up to all that fit.
void speed_up(pace &p, std::size_t most) {
    if (p.units != 0) p.units = 2 * p.units >= most ? 0 : 2 * p.units;
}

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

// The big-endian unit, or code page 949 pair, at p: the code of a character without a counterpart.
unsigned long code_unit(const byte *p) { return static_cast<unsigned long>(p[0]) << 8 | p[1]; }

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

// What the policy made of a run, where first_at(i) is the input of the run's character i.
template <class Position>
void count(round_tally &t, policy p, const run_outcome &o, Position first_at) {
    if (p.transliterate) {
        t.kept += o.substituted;
        return;
    }
    if (o.substituted != 0 && t.dropped == 0) t.first_dropped = first_at(o.first_substituted);
    t.dropped += o.substituted;
}

round_stop rounds_of_module_alone(const chain &c, policy p, const byte *&in, const byte *in_end, byte *&out,
                                  byte *out_end, round_tally &t) {
    while (in < in_end) {
        if (stops_for_room_first(c.first, in, in_end, out, out_end)) return {stop::output_full};
        const byte *const in_start = in;
        byte *const out_start = out;
        const std::size_t left = size_between(in, in_end);
        // A character of the module's input is two bytes at most.
        const std::size_t taken = std::min(left, unit * paced(t, piece_size / unit));
        const step_result r = call_module(c.module, in, taken, out, size_between(out, out_end));
        // Cut by the piece's end, not the input's: the next piece has the rest.
        const stop why = r.why == stop::incomplete && taken < left ? stop::none : r.why;
        const run_outcome o = judge(c.module, p, in_start, r.consumed, out_start, r.written);
        count(t, p, o, [&](std::size_t i) { return in_start + module_input_length(c.module.role, in_start, i); });
        // The encoder takes two bytes, and a decoder writes two, for every character.
        const std::size_t converted = (c.module.role == module_role::encoder ? r.consumed : r.written) / unit;
        t.characters += o.stopped ? o.characters_taken : converted;
        out = out_start + o.output_size;
        if (o.stopped) {
            in = in_start + module_input_length(c.module.role, in_start, o.characters_taken);
            return {stop::no_counterpart, false, {character_kind::no_counterpart, 2, code_unit(in)}};
        }
        in = in_start + r.consumed;
        if (why == stop::output_full && o.output_size < r.written) continue;  // dropped characters made room
        if (why != stop::none) return {why, why == stop::output_full};
        speed_up(*t.next, piece_size / unit);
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
        const std::size_t units = paced(t, clamp(room / most_encoded_per_unit, 1, c.pivot.size / unit));
        const step_result f = c.front.convert(c.front.state, in, size_between(in, in_end), c.pivot.data, unit * units);
        if (f.written > 0) {
            byte *const target = c.staging.data != nullptr ? c.staging.data : out;
            const std::size_t target_room = c.staging.data != nullptr && c.staging.size < room ? c.staging.size : room;
            const step_result r = call_module(c.module, c.pivot.data, f.written, target, target_room);
            const run_outcome o = judge(c.module, p, c.pivot.data, r.consumed, target, r.written);
            count(t, p, o, [&](std::size_t i) { return round_start + front_input_length(c.front, round_start, i); });
            t.characters += o.stopped ? o.characters_taken : r.consumed / unit;
            if (target != out) std::memcpy(out, target, o.output_size);
            out += o.output_size;
            if (o.stopped) {
                in = round_start + front_input_length(c.front, round_start, o.characters_taken);
                return {stop::no_counterpart, false,
                        {character_kind::no_counterpart, c.front.character_length(c.front.state, in),
                         code_unit(c.pivot.data + unit * o.characters_taken)}};
            }
            if (r.why != stop::none) {
                in = round_start + front_input_length(c.front, round_start, r.consumed / unit);
                if (r.why == stop::output_full && o.output_size < r.written) continue;  // dropped characters made room
                return {r.why, r.why == stop::output_full};
            }
        }
        in = round_start + f.consumed;
        if (f.why == stop::output_full && f.written > 0) {  // the pivot is full
            speed_up(*t.next, c.pivot.size / unit);
            continue;
        }
        if (f.why != stop::none) return {f.why};
    }
    return {stop::none};
}

// The back step converts the pivot a stretch at a time, up to each substitute, which the policy
// keeps, drops or stops at before the back step looks at the room.
round_stop rounds_of_decoder_then_back(const chain &c, policy p, const byte *&in, const byte *in_end, byte *&out,
                                       byte *out_end, round_tally &t) {
    const bool little = c.module.role == module_role::decoder_little;
    while (in < in_end) {
        if (stops_for_room_first(c.first, in, in_end, out, out_end)) return {stop::output_full};
        const byte *const round_start = in;
        const std::size_t fitting = size_between(out, out_end) / c.back.most_output_per_unit;
        // In place, the units lie at the end of the room that the round's output fills.
        const bool in_place = c.back.in_place && fitting > 0;
        const std::size_t capacity = in_place ? fitting : c.pivot.size / unit;
        const std::size_t units = paced(t, clamp(fitting, 1, capacity));
        byte *const pivot = in_place ? out + (c.back.most_output_per_unit - unit) * units : c.pivot.data;
        const step_result r = call_module(c.module, in, size_between(in, in_end), pivot, unit * units);
        const std::size_t produced = r.written / unit;
        const bool met_pairs = r.consumed > produced;  // else it wrote no substitute (see judge)
        for (std::size_t from = 0;;) {
            const std::size_t at = met_pairs ? find_decoded_substitute(pivot, from, produced, little) : produced;
            const std::size_t end = p.transliterate && at < produced ? at + 1 : at;
            if (end > from) {
                const step_result b = c.back.convert(c.back.state, pivot + unit * from, unit * (end - from), out,
                                                     size_between(out, out_end));
                out += b.written;
                if (b.why != stop::none) {
                    t.characters += from + b.consumed / unit;
                    in = round_start + module_input_length(c.module.role, round_start, from + b.consumed / unit);
                    return {b.why};
                }
            }
            if (at == produced) break;
            if (p.transliterate) {
                ++t.kept;
            } else if (p.ignore) {
                if (t.dropped++ == 0) t.first_dropped = round_start + module_input_length(c.module.role, round_start, at);
            } else {
                t.characters += at;
                in = round_start + module_input_length(c.module.role, round_start, at);
                return {stop::no_counterpart, false, {character_kind::no_counterpart, 2, code_unit(in)}};
            }
            from = at + 1;
        }
        t.characters += produced;
        in = round_start + r.consumed;
        if (r.why == stop::output_full) {  // the pivot is full
            speed_up(*t.next, capacity);
            continue;
        }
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
               std::size_t out_size, pace &p) {
    const byte *cursor = in;
    const byte *const in_end = in + in_size;
    byte *out_cursor = out;
    byte *const out_end = out + out_size;
    round_tally t{&p};
    run_result r{};
    for (;;) {
        const round_stop rs = c.rounds(c, s.rule, cursor, in_end, out_cursor, out_end, t);
        r.why = rs.why;
        r.described = false;
        const bool for_room = rs.why == stop::output_full && rs.before_policy && s.refuse_before_room &&
                              !s.rule.transliterate;
        if (rs.why != stop::invalid && rs.why != stop::no_counterpart && !for_room) break;
        const character at =
            rs.substituted.length != 0 ? rs.substituted : s.describe(s.context, cursor, size_between(cursor, in_end), rs.why);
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
        if (t.dropped++ == 0) t.first_dropped = cursor;
        t.dropped_invalid += at.kind == character_kind::invalid;
        cursor += at.length;
    }
    // The next run starts with a round that reaches as far past its start as this one's stop
    // lay past its own: just to the next stop, where stops come at a steady distance.
    if (r.why == stop::invalid || r.why == stop::no_counterpart) p.units = t.characters + 1;
    r.consumed = size_between(in, cursor);
    r.written = size_between(out, out_cursor);
    r.kept = t.kept;
    r.dropped = t.dropped;
    r.dropped_invalid = t.dropped_invalid;
    r.first_dropped = t.first_dropped != nullptr ? size_between(in, t.first_dropped) : 0;
    return r;
}

}  // namespace hangul_runner
