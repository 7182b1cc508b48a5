// The one loop that runs a module under a policy: the module alone, behind a host step that
// turns the caller's input into big-endian UCS-2 (before the encoder), or in front of one that
// turns big-endian UCS-2 into the caller's output (behind a decoder), the two joined by a pivot
// buffer. The host library's conversions and the gconv bridge's steps each describe their route
// as a chain, once, and call run; what differs between them is in the steps they supply.
//
// Every step, modules included, converts whole characters one to one, and its result is a
// value: what it took, what it wrote and why it returned. errno is read where a module returns,
// and nowhere else.
//
// Shared by the host library and the gconv bridge, and free of the C++ runtime (the bridge
// needs the C library alone).
#pragma once

#include "icv_plugin.h"
#include "module_file.hpp"
#include "substitution_policy.hpp"

#include <cstddef>
#include <cstdint>

namespace hangul_runner {

using byte = unsigned char;

// Why a step, or a whole run, returned. The cursors rest past the last character converted, or
// on the character that stopped it.
enum class stop : std::uint8_t {
    none,            // the whole input was converted
    output_full,     // the next character's output does not fit
    invalid,         // the next character is not valid input (from the encoder: a unit it refuses)
    no_counterpart,  // the next character is valid, but the target lacks it
    incomplete,      // the input ends inside the next character
    broken,          // a module failed otherwise: it refused its handle
};

// The errno of iconv(3) for a stop: 0, E2BIG, EILSEQ, EINVAL, or EBADF for a broken module.
int error_number(stop why);

// What one call of a step did.
struct step_result {
    std::size_t consumed;  // input bytes taken
    std::size_t written;   // output bytes written
    stop why;
};

// A module's entry point with one of its handles, and how its output reads.
struct module_step {
    icv_iconv_fn *convert;
    void *handle;
    module_role role;
};

// One call of the module's _icv_iconv on [in, in + in_size) into [out, out + out_size), as a
// value. errno is as it was before the call.
step_result call_module(const module_step &m, const byte *in, std::size_t in_size, byte *out,
                        std::size_t out_size);

// A host step: the module contract without the cursors, on state of its own.
using step_fn = step_result(void *state, const byte *in, std::size_t in_size, byte *out, std::size_t out_size);

// Before the encoder: the caller's input to big-endian UCS-2, one unit for every character it
// takes. It reports a valid character that UCS-2 cannot carry as no_counterpart.
struct front_step {
    step_fn *convert;
    void *state;
    // The length of the character at p, which the step has taken.
    std::size_t (*character_length)(const void *state, const byte *p);
};

// Behind a decoder: big-endian UCS-2 to the caller's output.
struct back_step {
    step_fn *convert;
    void *state;
    std::size_t most_output_per_unit;  // at least 1
    // The decoder writes into the caller's room, behind what the step writes of it: the step
    // takes the units in order and reads each before it writes that unit's output (or a block
    // of them before the block's), at most most_output_per_unit bytes each, at least two. For
    // rooms that are scratch: the units stay past the output where the run stops short.
    bool in_place = false;
};

struct buffer {
    byte *data;
    std::size_t size;
};

// Stops a round before it reads, as the C library's own converters do: with at least `input`
// bytes of input left and less than `output` bytes of room, the run stops for room even where
// the next character is invalid. Zero for none: then a fault in the input comes first.
struct room_first {
    std::size_t input = 0;
    std::size_t output = 0;
};

struct chain;
struct round_tally;
struct round_stop;
using rounds_fn = round_stop(const chain &c, policy p, const byte *&in, const byte *in_end, byte *&out,
                             byte *out_end, round_tally &t);

// A route: its module and the host step before or behind it, chosen once.
struct chain {
    module_step module;
    front_step front;
    back_step back;
    buffer pivot;    // between the module and its step; at least one unit
    buffer staging;  // the encoder's output until the policy has judged it, so that nothing of a
                     // refused or dropped character reaches the caller's room; none, or at least
                     // as large as the pivot
    room_first first;
    rounds_fn *rounds;
};

// The module alone, reading and writing the caller's buffers.
chain module_alone(module_step m, room_first first = {});
// A host step in front of the encoder.
chain front_then_encoder(front_step f, module_step encoder, buffer pivot, buffer staging = {},
                         room_first first = {});
// A decoder with a host step behind it.
chain decoder_then_back(module_step decoder, back_step b, buffer pivot, room_first first = {});

// The bytes of the first `characters` characters of a module's input at in, which it took.
std::size_t module_input_length(module_role role, const byte *in, std::size_t characters);

// What a character at a cursor is.
enum class character_kind : std::uint8_t { invalid, no_counterpart, convertible, incomplete };
struct character {
    character_kind kind;
    std::size_t length;  // the bytes that skipping it passes: invalid input by its invalid prefix,
                         // a character whole, an incomplete one with everything left
    unsigned long code;  // no_counterpart, convertible: its code point or code page 949 code
};

// How a run settles the stops that its policy decides: describe tells what stopped it, from the
// stop's reason where that is enough.
struct settling {
    policy rule;
    character (*describe)(const void *context, const byte *at, std::size_t left, stop why);
    const void *context;
    // A character without a counterpart is refused (or dropped) whatever the room, as the C
    // library's iconv(3) refuses it; otherwise a lack of room comes first.
    bool refuse_before_room;
};

// How large the rounds of a run may be. After a run that stopped at a character, the next one
// starts with a round one character longer than the distance from that run's start to its stop,
// and each round takes twice the one before while they convert all they are given: the work
// thrown away at a stop is then at most about twice what was converted since the stop before
// it, so that a text with a fault every few characters converts in time linear in its length.
struct pace {
    std::size_t units = 0;  // the most characters that the next round takes; 0: as many as fit
};

// What a run did.
struct run_result {
    std::size_t consumed;
    std::size_t written;
    stop why;                // none, or what stopped it (invalid and no_counterpart as described)
    std::size_t kept;        // substitutes written (//TRANSLIT)
    std::size_t dropped;          // characters left out (//IGNORE)
    std::size_t dropped_invalid;  // of them, invalid input
    std::size_t first_dropped;    // the offset of the first of them from in
    bool described;          // at_stop describes the character at the stop
    character at_stop;
};

// Converts [in, in + in_size) into [out, out + out_size) through c, settling each stop that the
// policy decides (a substitute kept or written, a character or invalid input skipped) and going
// on, until the input ends or a stop that the policy leaves to the caller. p is the pace that
// the previous run of the same text left, and is left for the next.
run_result run(const chain &c, const settling &s, const byte *in, std::size_t in_size, byte *out,
               std::size_t out_size, pace &p);

}  // namespace hangul_runner
