// Windows of double-byte characters searched in key order. A binary search runs much faster when
// consecutive keys are close, as the branch predictor then learns the path, so the modules'
// loops collect the keys of a run of characters that they have already checked, sort them, and
// map them (one search each, through the module's mapper) in key order, writing each result
// back to its character's place. Nothing is cached or merged: every key is still mapped once.
//
// A window lives on the caller's stack, which must stay under 64 KiB on any thread. So a window
// holds only each key's place (16 bits, and a second copy while it is sorted); the 16-bit value
// searched for stays where the caller keeps it anyway, and the window reads it from there. The
// sizes are build settings only so that test and fuzzing builds can use tiny windows and sweep
// every window edge.
#ifndef HANGUL_SEARCH_WINDOW_H
#define HANGUL_SEARCH_WINDOW_H

#include <cstddef>
#include <cstdint>

#ifndef HANGUL_WINDOW_BYTES
#define HANGUL_WINDOW_BYTES 49152
#endif
#ifndef HANGUL_WINDOW_MIN_INPUT
#define HANGUL_WINDOW_MIN_INPUT 128
#endif
#ifndef HANGUL_WINDOW_MIN_SORTED
#define HANGUL_WINDOW_MIN_SORTED 64
#endif

namespace search_window {

// Input bytes left, from a double-byte character on, below which a loop goes on character by
// character: a short call makes no window.
inline constexpr std::ptrdiff_t min_input = HANGUL_WINDOW_MIN_INPUT;

// Whether a loop at a double-byte character makes a window: only with enough input and room
// left, so that a call with little of either (a caller's small output buffer) does not pay for
// setting one up.
inline bool worth_a_window(std::ptrdiff_t input_left, std::ptrdiff_t room_left) {
    return input_left >= min_input && room_left >= min_input;
}
// Fewer keys than this are searched in text order: sorting them would cost more than it saves.
inline constexpr std::size_t min_sorted = HANGUL_WINDOW_MIN_SORTED;
// Places a key can name: 16 bits.
inline constexpr std::size_t places = 0x10000;

// The keys a window holds when each key costs `bytes_per_key` bytes of stack in all, the
// window's own four included: as many as fit the stack a window may take, or the build's
// HANGUL_WINDOW_KEYS.
constexpr std::size_t keys_for(std::size_t bytes_per_key) {
#ifdef HANGUL_WINDOW_KEYS
    static_cast<void>(bytes_per_key);
    return HANGUL_WINDOW_KEYS;
#else
    return HANGUL_WINDOW_BYTES / bytes_per_key;
#endif
}

using place = std::uint16_t;
using wide_place = std::uint32_t;

// Places a wide key can name.
inline constexpr std::size_t wide_places = std::size_t{1} << 31;

// The decoders keep four bytes a key (its place, twice: the code stays in the output slot it
// will fill); the encoder six, as it also keeps each key's unit, then its code, beside the window.
inline constexpr std::size_t decoder_keys = keys_for(2 * sizeof(place));
inline constexpr std::size_t encoder_keys = keys_for(3 * sizeof(place));
inline constexpr std::size_t most_keys = decoder_keys > encoder_keys ? decoder_keys : encoder_keys;

// The keys of a window, with places of 16 bits; or, once widened, of 32 bits in the same
// storage, for half as many keys. A text whose keys lie far apart (a few words in much ASCII)
// would otherwise end its windows at the 16-bit limit, after a few of them.
template <std::size_t Keys>
class window {
    static_assert(Keys >= 1 && Keys < places, "a window's keys and their counts must fit 16 bits");

  public:
    static constexpr std::size_t keys = Keys;

    std::size_t size() const { return size_; }
    bool full() const { return size_ == (wide_ ? Keys / 2 : Keys); }
    // The places a key can name now.
    std::size_t reach() const { return wide_ ? wide_places : places; }
    // Whether the window can still widen: it is narrow, and its keys fit half the storage.
    bool can_widen() const { return !wide_ && size_ <= Keys / 2; }
    void widen() {
        // Backwards, so that no narrow place is overwritten before it is read.
        for (std::size_t i = size_; i-- > 0;) storage_.wide[0][i] = storage_.narrow[0][i];
        wide_ = true;
    }

    // Adds a key: where its value is kept and its result goes, and the value itself (which the
    // window counts for its sort).
    void add(std::size_t where, std::uint32_t value) {
        if (wide_) storage_.wide[0][size_] = static_cast<wide_place>(where);
        else storage_.narrow[0][size_] = static_cast<place>(where);
        ++size_;
        ++counts_[0][value & 0xFF];
        ++counts_[1][value >> 8 & 0xFF];
    }

    // Calls map(place, value_at(place)) for every key, in ascending order of the values when
    // there are enough of them to be worth sorting, else in the order they were added. Each
    // value is read one key ahead, so that its load does not wait for the search before it.
    template <class ValueAt, class Map>
    void map_in_key_order(ValueAt &&value_at, Map &&map) {
        if (wide_) map_in_key_order(storage_.wide, value_at, map);
        else map_in_key_order(storage_.narrow, value_at, map);
    }

  private:
    template <class Place, std::size_t N, class ValueAt, class Map>
    void map_in_key_order(Place (&rows)[2][N], ValueAt &value_at, Map &map) {
        if (size_ == 0) return;
        if (size_ >= min_sorted) {
            pass(rows[0], rows[1], counts_[0], [&](std::size_t p) { return value_at(p) & 0xFF; });
            pass(rows[1], rows[0], counts_[1], [&](std::size_t p) { return value_at(p) >> 8 & 0xFF; });
        }
        std::uint32_t value = value_at(rows[0][0]);
        for (std::size_t i = 0; i + 1 < size_; ++i) {
            const std::uint32_t next = value_at(rows[0][i + 1]);
            map(rows[0][i], value);
            value = next;
        }
        map(rows[0][size_ - 1], value);
    }

    // One stable counting pass by the byte digit(place) of each key's value. The destinations
    // are computed a chunk of keys at a time before any key of the chunk moves, so that the
    // moves do not wait on the counters.
    template <class Place, class Digit>
    void pass(const Place *from, Place *to, std::uint16_t (&counts)[256], Digit &&digit) {
        std::uint16_t next = 0;  // the counts add up to size_, below 0x10000
        for (std::uint16_t &count : counts) {
            const std::uint16_t start = next;
            next = static_cast<std::uint16_t>(next + count);
            count = start;
        }
        for (std::size_t chunk = 0; chunk < size_; chunk += destination_chunk) {
            const std::size_t chunk_size = size_ - chunk < destination_chunk ? size_ - chunk : destination_chunk;
            std::uint16_t destinations[destination_chunk];
            for (std::size_t i = 0; i < chunk_size; ++i) destinations[i] = counts[digit(from[chunk + i])]++;
            for (std::size_t i = 0; i < chunk_size; ++i) to[destinations[i]] = from[chunk + i];
        }
    }

    static constexpr std::size_t destination_chunk = 256;

    std::size_t size_ = 0;
    bool wide_ = false;
    std::uint16_t counts_[2][256] = {};
    // The places in the order added, then sorted; the second row holds them between the passes.
    union {
        place narrow[2][Keys];
        wide_place wide[2][Keys / 2 ? Keys / 2 : 1];
    } storage_;
};

}  // namespace search_window

#endif
