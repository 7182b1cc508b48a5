// Compares a conversion's real entry point (a module's _icv_iconv, or the host's hangul_iconv
// for a route) with the reference model, one input at a time, with
// every output room from 0 to a maximum and in two placements of the buffers:
//  - watched: input and output start a chosen number of bytes past a 16-byte boundary, and the
//    output room is followed by bytes that must not change;
//  - guarded: input and output both end exactly at an inaccessible page, so a read or a write
//    one byte too far crashes the test.
// In both every byte past the output cursor must keep its value. Mismatches are reported
// through GoogleTest, the first few of them in full.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "guard_pages.hpp"
#include "model.hpp"
#include "outcome.hpp"

namespace hangul_test {

class boundary_checker {
  public:
    // The call must stay valid for the checker's lifetime. With room_is_scratch, a call that
    // stops with EILSEQ may write anywhere in its room (the host's routes past a character
    // without a counterpart), but still nowhere past it.
    boundary_checker(iconv_call call, module_kind kind, std::size_t max_input, std::size_t max_room,
                     bool room_is_scratch = false);

    // Checks every room for this input, the watched buffers starting `offset` bytes past a
    // 16-byte boundary (offset < 16). Returns false once too many mismatches were reported, so
    // that the caller stops early instead of flooding the log.
    bool check(const std::uint8_t *input, std::size_t size, std::size_t offset = 0);

    // Checks this input at one room (at most the maximum), in both placements.
    bool check_room(const std::uint8_t *input, std::size_t size, std::size_t room, std::size_t offset = 0);

    std::size_t calls() const { return calls_; }

  private:
    static constexpr std::size_t watched_bytes = 8;
    static constexpr std::size_t max_reports = 10;

    iconv_call call_;
    module_kind kind_;
    std::size_t max_room_;
    bool room_is_scratch_;
    guarded_region input_;
    guarded_region output_;
    std::vector<std::uint8_t> watched_input_;
    std::vector<std::uint8_t> watched_output_;
    outcome expected_, actual_;  // reused from call to call
    std::size_t calls_ = 0;
    std::size_t mismatches_ = 0;
};

}  // namespace hangul_test
