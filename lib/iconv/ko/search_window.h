// Windows of double-byte characters searched in key order. A binary search runs much faster when
// consecutive keys are close, as the branch predictor then learns the path, so the modules'
// loops collect the keys of a run of characters that they have already checked, sort them, and
// map them (one search each, through the module's mapper) in key order, writing each result
// back to its character's place. Nothing is cached or merged: every key is still mapped once.
//
// A window lives on the caller's stack: at most `keys` keys, 8 bytes each (the packed key and a
// copy of it while it is sorted), so that a call stays under 64 KiB of stack on any thread.
// The sizes are build settings only so that test and fuzzing builds can use tiny windows and
// sweep every window edge.
#ifndef HANGUL_SEARCH_WINDOW_H
#define HANGUL_SEARCH_WINDOW_H

#include <cstddef>
#include <cstdint>

#ifndef HANGUL_WINDOW_KEYS
#define HANGUL_WINDOW_KEYS 6144
#endif
#ifndef HANGUL_WINDOW_MIN_INPUT
#define HANGUL_WINDOW_MIN_INPUT 128
#endif
#ifndef HANGUL_WINDOW_MIN_SORTED
#define HANGUL_WINDOW_MIN_SORTED 64
#endif

namespace search_window {

// Keys a window holds at most.
inline constexpr std::size_t keys = HANGUL_WINDOW_KEYS;
// Input bytes left, from a double-byte character on, below which a loop goes on character by
// character: a short call makes no window.
inline constexpr std::ptrdiff_t min_input = HANGUL_WINDOW_MIN_INPUT;
// Fewer keys than this are searched in text order: sorting them would cost more than it saves.
inline constexpr std::size_t min_sorted = HANGUL_WINDOW_MIN_SORTED;
// Places a key can name: 16 bits.
inline constexpr std::size_t places = 0x10000;

static_assert(keys >= 1 && keys < places, "a window's keys and their counts must fit 16 bits");

// The value searched for in the high 16 bits, the place of its result in the low 16 bits.
using key = std::uint32_t;

class window {
  public:
    std::size_t size() const { return size_; }
    bool full() const { return size_ == keys; }
    void add(std::uint32_t value, std::size_t place) {
        keys_[size_++] = value << 16 | static_cast<std::uint32_t>(place);
    }

    // Calls map(value, place) for every key, in ascending order of value when there are enough
    // of them to be worth sorting, else in the order they were added.
    template <class Map>
    void map_in_key_order(Map &&map) {
        if (size_ >= min_sorted) sort();
        for (std::size_t i = 0; i < size_; ++i) map(keys_[i] >> 16, keys_[i] & 0xFFFF);
    }

    // Storage for one result per key, free once the keys are sorted: for callers whose results
    // cannot go straight to their output.
    std::uint32_t *results() { return scratch_; }

  private:
    // Two stable 8-bit counting passes, low byte of the value first. Each pass computes every
    // destination before it moves any key, so that the moves do not wait on the counters.
    void sort() {
        std::uint16_t counts[2][256] = {};
        for (std::size_t i = 0; i < size_; ++i) {
            ++counts[0][keys_[i] >> 16 & 0xFF];
            ++counts[1][keys_[i] >> 24];
        }
        pass(keys_, scratch_, 16, counts[0]);
        pass(scratch_, keys_, 24, counts[1]);
    }

    // Destinations are computed and used a chunk of keys at a time, which keeps them off the
    // window's own footprint.
    void pass(const key *from, key *to, unsigned shift, std::uint16_t (&counts)[256]) {
        std::uint16_t next = 0;  // the counts add up to size_, below 0x10000
        for (std::uint16_t &count : counts) {
            const std::uint16_t start = next;
            next = static_cast<std::uint16_t>(next + count);
            count = start;
        }
        for (std::size_t chunk = 0; chunk < size_; chunk += destination_chunk) {
            const std::size_t chunk_size = size_ - chunk < destination_chunk ? size_ - chunk : destination_chunk;
            std::uint16_t destinations[destination_chunk];
            for (std::size_t i = 0; i < chunk_size; ++i)
                destinations[i] = counts[from[chunk + i] >> shift & 0xFF]++;
            for (std::size_t i = 0; i < chunk_size; ++i) to[destinations[i]] = from[chunk + i];
        }
    }

    static constexpr std::size_t destination_chunk = 256;

    std::size_t size_ = 0;
    key keys_[keys];
    key scratch_[keys];  // the keys between the two passes, then the callers' results
};

}  // namespace search_window

#endif
