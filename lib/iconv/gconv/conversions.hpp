// The bridge's two conversions, each a chain of the runner: code page 949 to the framework's
// internal form (UCS-4 in the host's byte order) through the big-endian decoder and a step that
// widens its units, and the internal form to code page 949 through a step that narrows it and
// the encoder. Both convert whole characters and stop on the first byte of the character at fault;
// neither knows the framework.
#pragma once

#include "runner.hpp"

#include <cstddef>

namespace hangul_gconv {

using hangul_runner::byte;
using hangul_runner::stop;

enum class direction { decode, encode };

// The bytes of a character of the framework's internal form.
inline constexpr std::size_t ucs4_bytes = 4;

struct tally {
    std::size_t irreversible = 0;  // characters substituted or skipped
    bool skipped = false;          // something was skipped under ignore: the call ends with EILSEQ
};

// What a conversion writes into: the framework's buffer between two steps, where what lies past
// the output is nobody's, or a caller's, where nothing past the output may change.
enum class room { scratch, callers };

// Characters of a round at most: what a buffer of the framework's holds (32 KiB of the internal
// form), so that a round takes all that a step before this one hands on.
inline constexpr std::size_t most_round_units = 8160;

// The bytes of the buffers that the rounds of a call of in_size bytes of input and out_size of
// room need, none beyond what the call can use. Decoding into scratch needs next to none: it
// decodes in place.
std::size_t round_buffer_size(direction d, room r, std::size_t in_size, std::size_t out_size);

// The most of that buffer that a call takes on its stack, so that the bridge adds no more than
// 4 KiB to the stack that a module's own search windows take on a long call; a larger one comes
// from the heap.
inline constexpr std::size_t most_stack_buffer = 4096;

// Converts [in, in_end) into [out, out_end) with the module of direction d, through buffer
// (round_buffer_size bytes for a call at least as large, or fewer, and rounds smaller), and moves
// both cursors. pace is what the descriptor's previous call left (runner.hpp).
stop convert(direction d, room r, const hangul_runner::module_step &module, hangul_runner::policy p, byte *buffer,
             std::size_t buffer_size, const byte *&in, const byte *in_end, byte *&out, byte *out_end, tally &t,
             hangul_runner::pace &pace);

// The end of the input whose characters became the first `written` bytes of a decoding's output,
// where it substituted and left out nothing: each character of the input one of the output.
const byte *decoded_input_end(const byte *in, std::size_t written);

}  // namespace hangul_gconv
