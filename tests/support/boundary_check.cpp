#include "boundary_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace hangul_test {

boundary_checker::boundary_checker(iconv_call call, module_kind kind, std::size_t max_input,
                                   std::size_t max_room, bool room_is_scratch)
    : call_(std::move(call)), kind_(kind), max_room_(max_room), room_is_scratch_(room_is_scratch), input_(max_input),
      output_(max_room), watched_output_(max_room + watched_bytes) {}

bool boundary_checker::check(const std::uint8_t *input, std::size_t size) {
    for (std::size_t room = 0; room <= max_room_; ++room)
        if (!check_room(input, size, room)) return false;
    return true;
}

bool boundary_checker::check_room(const std::uint8_t *input, std::size_t size, std::size_t room) {
    std::uint8_t *in = input_.ending_at_guard(size);
    if (size && in != input) std::memcpy(in, input, size);  // an empty input may come as a null pointer
    expected_call(kind_, input, size, room, expected_);
    // The watched placement goes first: an overrun shows there as a mismatch before the
    // guarded placement turns it into a crash.
    for (const bool guarded : {false, true}) {
        std::uint8_t *out = guarded ? output_.ending_at_guard(room) : watched_output_.data();
        call_at(call_, in, size, out, room, guarded ? 0 : watched_bytes, actual_);
        ++calls_;
        if (room_is_scratch_ && actual_.error == EILSEQ) actual_.stray_writes = actual_.stray_writes_past_room;
        if (actual_ == expected_) continue;
        constexpr std::size_t shown = 64;  // bytes of a long input shown
        ADD_FAILURE() << "input [" << hex(input, std::min(size, shown)) << (size > shown ? " ..." : "")
                      << "] of " << size << " bytes, output room " << room
                      << (guarded ? ", guarded" : ", watched") << " buffers:\n  got   " << actual_
                      << "\n  model " << expected_;
        if (++mismatches_ >= max_reports) return false;
    }
    return true;
}

}  // namespace hangul_test
