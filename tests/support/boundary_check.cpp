#include "boundary_check.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace hangul_test {

namespace {

constexpr std::size_t alignment = 16;

// The byte `offset` bytes past the first 16-byte boundary in `buffer`, which has room for it.
std::uint8_t *at_offset(std::vector<std::uint8_t> &buffer, std::size_t offset) {
    const auto address = reinterpret_cast<std::uintptr_t>(buffer.data());
    return buffer.data() + (alignment - address % alignment) % alignment + offset;
}

}  // namespace

boundary_checker::boundary_checker(iconv_call call, module_kind kind, std::size_t max_input,
                                   std::size_t max_room, bool room_is_scratch)
    : call_(std::move(call)), kind_(kind), max_room_(max_room), room_is_scratch_(room_is_scratch), input_(max_input),
      output_(max_room), watched_input_(2 * alignment + max_input),
      watched_output_(2 * alignment + max_room + watched_bytes) {}

bool boundary_checker::check(const std::uint8_t *input, std::size_t size, std::size_t offset) {
    for (std::size_t room = 0; room <= max_room_; ++room)
        if (!check_room(input, size, room, offset)) return false;
    return true;
}

bool boundary_checker::check_room(const std::uint8_t *input, std::size_t size, std::size_t room,
                                  std::size_t offset) {
    if (offset >= alignment) throw std::invalid_argument("boundary_checker: offset past the alignment");
    std::uint8_t *guarded_in = input_.ending_at_guard(size);
    std::uint8_t *watched_in = at_offset(watched_input_, offset);
    if (size) {  // an empty input may come as a null pointer
        std::memcpy(guarded_in, input, size);
        std::memcpy(watched_in, input, size);
    }
    std::uint8_t *watched_out = at_offset(watched_output_, offset);
    expected_call(kind_, input, size, room, expected_);
    // The watched placement goes first: an overrun shows there as a mismatch before the
    // guarded placement turns it into a crash.
    for (const bool guarded : {false, true}) {
        std::uint8_t *in = guarded ? guarded_in : watched_in;
        std::uint8_t *out = guarded ? output_.ending_at_guard(room) : watched_out;
        call_at(call_, in, size, out, room, guarded ? 0 : watched_bytes, actual_);
        ++calls_;
        if (room_is_scratch_ && actual_.error == EILSEQ) actual_.stray_writes = actual_.stray_writes_past_room;
        if (actual_ == expected_) continue;
        constexpr std::size_t shown = 64;  // bytes of a long input shown
        ADD_FAILURE() << "input [" << hex(input, std::min(size, shown)) << (size > shown ? " ..." : "")
                      << "] of " << size << " bytes, output room " << room
                      << (guarded ? ", guarded" : ", watched") << " buffers at offset " << offset
                      << ":\n  got   " << actual_ << "\n  model " << expected_;
        if (++mismatches_ >= max_reports) return false;
    }
    return true;
}

}  // namespace hangul_test
