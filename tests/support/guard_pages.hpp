// Buffers that end exactly where a page that may be neither read nor written begins, so that a
// conversion that reads one input byte or writes one output byte too far crashes at once,
// whatever the build.
#pragma once

#include <cstddef>
#include <cstdint>

namespace hangul_test {

class guarded_region {
  public:
    // Room for `capacity` bytes before the guard page.
    explicit guarded_region(std::size_t capacity);
    guarded_region(const guarded_region &) = delete;
    guarded_region &operator=(const guarded_region &) = delete;
    ~guarded_region();

    // The start of `size` bytes whose last byte is the last accessible one (size <= capacity).
    std::uint8_t *ending_at_guard(std::size_t size) const { return guard_ - size; }

  private:
    std::uint8_t *mapping_;
    std::size_t mapping_size_;
    std::uint8_t *guard_;
};

}  // namespace hangul_test
