// Windows of double-byte characters searched in key order. A binary search runs much faster when
// consecutive keys are close, as the branch predictor then learns the path, so the modules'
// loops collect the keys of a run of characters that they have already checked, sort them, and
// map them (one search each, through the module's mapper) in key order, writing each result
// back to its character's place. Nothing is cached or merged: every key is still mapped once.
//
// A window lives on the caller's stack, which must stay under 64 KiB on any thread and cost a
// short call little. So a window holds only each key's place (16 bits, and a second copy while
// it is sorted); the 16-bit value searched for stays where the caller keeps it anyway, and the
// window reads it from there; and a window takes stack for only as many keys as it meets (plan,
// below). The sizes are build settings only so that test and fuzzing builds can use tiny windows
// and sweep every window edge.
#ifndef HANGUL_SEARCH_WINDOW_H
#define HANGUL_SEARCH_WINDOW_H

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// The keys whose stack a window may take in all, when each key costs `bytes_per_key` bytes of
// stack, the window's own four included: as many as fit the stack a window may take, or the
// build's HANGUL_WINDOW_KEYS.
constexpr std::size_t keys_for(std::size_t bytes_per_key) {
#ifdef HANGUL_WINDOW_KEYS
    static_cast<void>(bytes_per_key);
    return HANGUL_WINDOW_KEYS;
#else
    return HANGUL_WINDOW_BYTES / bytes_per_key;
#endif
}

using place = std::uint16_t;
// A widened place. It shares the storage that narrow places held before, so it may alias them.
typedef std::uint32_t wide_place __attribute__((may_alias));

// Places a wide key can name.
inline constexpr std::size_t wide_places = std::size_t{1} << 31;

// Bytes of stack a window takes for each key: its place, twice (the second copy while sorted).
inline constexpr std::size_t bytes_per_key = 2 * sizeof(place);

// The decoders keep four bytes a key (the code stays in the output slot it will fill); the
// encoder six, as it also keeps each key's unit, then its code, beside the window.
inline constexpr std::size_t encoder_value_bytes = sizeof(std::uint16_t);
inline constexpr std::size_t decoder_keys = keys_for(bytes_per_key);
inline constexpr std::size_t encoder_keys = keys_for(bytes_per_key + encoder_value_bytes);
inline constexpr std::size_t most_keys = decoder_keys > encoder_keys ? decoder_keys : encoder_keys;
static_assert(most_keys < places, "a window's keys and their counts must fit 16 bits");

// Bytes of stack a window of `keys` keys takes for its places, twice.
constexpr std::size_t window_bytes(std::size_t keys) { return keys * bytes_per_key; }

// The stack of a window: room for `keys` keys, then `extra` bytes a key for the caller's own use.
struct stack {
    void *storage;
    std::size_t keys;
};

// Stack for a window of `keys` keys with `extra` bytes a key beside it, taken from the frame of
// the function that names it, so that it lasts until that function returns.
#define HANGUL_WINDOW_STACK(keys, extra)                                                           \
    (search_window::stack{__builtin_alloca(search_window::window_bytes(keys) + (keys) * (extra)), \
                          (keys)})

// The keys a window takes stack for at first, of the `most` whose stack it may take in all; a
// third in test and fuzzing builds, so that windows grow at every turn there.
constexpr std::size_t first_keys(std::size_t most) { return most >= 1024 ? 256 : most / 3; }

// How many keys a window takes stack for: at first room for few, so that a window that meets few
// double-byte characters takes little stack however much text it spans, and once those are
// full, room for as many as it can still take (grown), so that no window takes more than `most`
// keys' stack in all.
struct plan {
    std::size_t first;
    std::size_t grown;  // 0 when the window cannot grow past its first keys
};

// The plan of a window of at most `most` keys that starts with `input` bytes of input and `room`
// bytes of room left, two bytes of input and `room_per_key` bytes of room at least a key.
constexpr plan plan_for(std::size_t most, std::ptrdiff_t input, std::ptrdiff_t room, std::size_t room_per_key) {
    const std::size_t by_input = static_cast<std::size_t>(input) / 2;
    const std::size_t by_room = static_cast<std::size_t>(room) / room_per_key;
    const std::size_t can_take = by_input < by_room ? by_input : by_room;
    const std::size_t first = can_take < first_keys(most) ? can_take : first_keys(most);
    const std::size_t rest = most - first;
    const std::size_t grown = can_take < rest ? can_take : rest;
    return {first, grown > first ? grown : 0};
}

// The keys of a window, with places of 16 bits; or, once widened, of 32 bits in the same
// storage, for half as many keys. A text whose keys lie far apart (a few words in much ASCII)
// would otherwise end its windows at the 16-bit limit, after a few of them.
class window {
  public:
    // A window with the first stack of its plan, `extra` bytes a key beside its places.
    window(const stack &first, std::size_t extra, std::size_t grown_keys)
        : extra_(extra), grown_keys_(grown_keys) {
        use(first);
    }

    // Whether the window is full but its plan lets it grow into a larger stack.
    bool can_grow() const { return full() && grown_keys_ > keys_; }
    std::size_t grown_keys() const { return grown_keys_; }
    // Moves the keys, and the bytes beside them, into a stack of the plan's grown keys.
    void grow(const stack &larger) {
        if (wide_) copy(wide_rows_[0], static_cast<wide_place *>(larger.storage));
        else copy(narrow_rows_[0], static_cast<place *>(larger.storage));
        const void *const old_beside = beside();
        use(larger);
        std::memcpy(beside(), old_beside, size_ * extra_);
        grown_keys_ = 0;
    }
    // The caller's bytes beside the window's places, `extra` a key in the order added.
    void *beside() const { return static_cast<unsigned char *>(storage_) + window_bytes(keys_); }

    std::size_t size() const { return size_; }
    bool full() const { return size_ == (wide_ ? keys_ / 2 : keys_); }
    // The places a key can name now.
    std::size_t reach() const { return wide_ ? wide_places : places; }
    // Whether the window can still widen: it is narrow, and its keys fit half the storage.
    bool can_widen() const { return !wide_ && size_ <= keys_ / 2; }
    void widen() {
        // Backwards, so that no narrow place is overwritten before it is read.
        for (std::size_t i = size_; i-- > 0;) wide_rows_[0][i] = narrow_rows_[0][i];
        wide_ = true;
    }

    // Adds a key: where its value is kept and its result goes, and the value itself (which the
    // window counts for its sort).
    void add(std::size_t where, std::uint32_t value) {
        if (wide_) wide_rows_[0][size_] = static_cast<wide_place>(where);
        else narrow_rows_[0][size_] = static_cast<place>(where);
        ++size_;
        ++counts_[0][value & 0xFF];
        ++counts_[1][value >> 8 & 0xFF];
    }

    // Calls map(place, value_at(place)) for every key, in ascending order of the values when
    // there are enough of them to be worth sorting, else in the order they were added. Each
    // value is read one key ahead, so that its load does not wait for the search before it.
    template <class ValueAt, class Map>
    void map_in_key_order(ValueAt &&value_at, Map &&map) {
        if (wide_) map_in_key_order(wide_rows_, value_at, map);
        else map_in_key_order(narrow_rows_, value_at, map);
    }

  private:
    void use(const stack &s) {
        storage_ = s.storage;
        keys_ = s.keys;
        narrow_rows_[0] = static_cast<place *>(s.storage);
        narrow_rows_[1] = narrow_rows_[0] + s.keys;
        wide_rows_[0] = static_cast<wide_place *>(s.storage);
        wide_rows_[1] = wide_rows_[0] + s.keys / 2;
    }
    template <class Place>
    void copy(const Place *from, Place *to) const {
        for (std::size_t i = 0; i < size_; ++i) to[i] = from[i];
    }

    template <class Place, class ValueAt, class Map>
    void map_in_key_order(Place *const (&rows)[2], ValueAt &value_at, Map &map) {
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

    const std::size_t extra_;
    std::size_t grown_keys_;
    void *storage_;
    std::size_t keys_;
    // The places in the order added, then sorted; the second row holds them between the passes.
    place *narrow_rows_[2];
    wide_place *wide_rows_[2];
    std::size_t size_ = 0;
    bool wide_ = false;
    // The keys by the low and by the high byte of their values, counted as they are added, where
    // the counting hides behind the work of finding the keys (counted in a loop of its own, keys
    // of close values wait on each other's counter).
    std::uint16_t counts_[2][256] = {};
};

}  // namespace search_window

#endif
