// Windows of double-byte characters searched in key order. A binary search runs much faster when
// consecutive keys are close, as the branch predictor then learns the path, so the modules'
// loops collect the keys of a run of characters that they have already checked, sort them, and
// map them (one search each, through the module's mapper) in key order, writing each result
// back to its character's place. Nothing is cached or merged: every key is still mapped once.
//
// A window lives on the caller's stack, which must stay under 64 KiB on any thread and cost a
// short call little. So a window holds only each key's place (16 bits, and a second copy while
// it is sorted); the 16-bit value searched for stays where the caller keeps it anyway, and the
// window reads it from there; and a call takes stack for only as many keys as it meets (stacks,
// below). The sizes are build settings only so that test and fuzzing builds can use tiny windows
// and sweep every window edge.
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

// Keys whose destinations a sort's pass computes before it moves any of them, so that the
// moves do not wait on the counters.
inline constexpr std::size_t destination_chunk = 256;

// Bytes of stack a window of `keys` keys takes: its places, twice, and the destinations of a
// chunk of them.
constexpr std::size_t window_bytes(std::size_t keys) {
    return keys * bytes_per_key + (keys < destination_chunk ? keys : destination_chunk) * sizeof(std::uint16_t);
}

// The stack of a window: room for `keys` keys, then `extra` bytes a key for the caller's own use
// (beside()).
struct stack {
    void *storage;
    std::size_t keys;
    void *beside() const { return static_cast<unsigned char *>(storage) + window_bytes(keys); }
};

// The keys a call's first window holds at most, of the `most` a window may hold.
constexpr std::size_t first_window_keys(std::size_t most) { return most >= 512 ? 256 : most / 2; }

// The stacks of one call's windows, taken as its windows need them, so that the stack a call
// takes grows with the double-byte characters it meets: the first window's for at most
// first_window_keys keys, and once a window has filled, one for as many more as the call's input
// and room can still hold, to `most` keys in all. A call that meets few double-byte characters
// takes little stack, however long it is, and none takes more than the largest window.
class stacks {
  public:
    // Windows of at most `most` keys, each of which takes at least `room_per_key` bytes of room
    // and `extra` bytes of the caller's beside its window.
    constexpr stacks(std::size_t most, std::size_t room_per_key, std::size_t extra)
        : most_(most), room_per_key_(room_per_key), extra_(extra) {}

    // The keys of the stack that a window starting with `input` bytes of input and `room` bytes
    // of room left needs and has not got; 0 when the current one serves.
    std::size_t keys_to_take(std::ptrdiff_t input, std::ptrdiff_t room) const {
        const std::size_t by_input = static_cast<std::size_t>(input) / 2;
        const std::size_t by_room = static_cast<std::size_t>(room) / room_per_key_;
        const std::size_t can_hold = by_input < by_room ? by_input : by_room;
        if (!current_.storage) return can_hold < first_window_keys(most_) ? can_hold : first_window_keys(most_);
        if (grown_ || !last_full_) return 0;
        const std::size_t rest = most_ - current_.keys;
        const std::size_t keys = can_hold < rest ? can_hold : rest;
        return keys > current_.keys ? keys : 0;
    }
    std::size_t bytes_for(std::size_t keys) const { return window_bytes(keys) + keys * extra_; }
    void take(void *storage, std::size_t keys) {
        grown_ = current_.storage != nullptr;
        current_ = {storage, keys};
    }

    const stack &current() const { return current_; }
    // Called as each window ends, with whether it held all the keys it could.
    void window_ended(bool full) { last_full_ = full; }

  private:
    std::size_t most_, room_per_key_, extra_;
    stack current_{nullptr, 0};
    bool grown_ = false;
    bool last_full_ = false;
};

// Gives the next window of a call its stack, if it needs one it has not got: taken from the
// frame of the function that names it, so that it lasts until that function returns (it holds
// the call's loop, and is not inlined into a caller's).
#define HANGUL_TAKE_WINDOW_STACK(stacks, input, room)                                \
    do {                                                                              \
        if (const std::size_t keys_ = (stacks).keys_to_take((input), (room)))         \
            (stacks).take(__builtin_alloca((stacks).bytes_for(keys_)), keys_);        \
    } while (false)

// The keys of a window, with places of 16 bits; or, once widened, of 32 bits in the same
// storage, for half as many keys. A text whose keys lie far apart (a few words in much ASCII)
// would otherwise end its windows at the 16-bit limit, after a few of them.
class window {
  public:
    // A window over the stack of a call's windows.
    explicit window(const stack &s)
        : keys_(s.keys),
          narrow_rows_{static_cast<place *>(s.storage), static_cast<place *>(s.storage) + s.keys},
          wide_rows_{static_cast<wide_place *>(s.storage), static_cast<wide_place *>(s.storage) + s.keys / 2},
          destinations_(static_cast<std::uint16_t *>(s.storage) + 2 * s.keys) {}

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

    // Adds a key: where its value is kept and its result goes, and the value itself (whose low
    // byte the window counts for its sort).
    void add(std::size_t where, std::uint32_t value) {
        if (wide_) wide_rows_[0][size_] = static_cast<wide_place>(where);
        else narrow_rows_[0][size_] = static_cast<place>(where);
        ++size_;
        ++counts_[value & 0xFF];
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
    template <class Place, class ValueAt, class Map>
    void map_in_key_order(Place *const (&rows)[2], ValueAt &value_at, Map &map) {
        if (size_ == 0) return;
        if (size_ >= min_sorted) {
            const auto low = [&](std::size_t p) { return value_at(p) & 0xFF; };
            const auto high = [&](std::size_t p) { return value_at(p) >> 8 & 0xFF; };
            pass(rows[0], rows[1], low);
            // The high bytes are counted only now, in the counters of the low ones, so that a
            // window takes one set of counters.
            for (std::uint16_t &count : counts_) count = 0;
            for (std::size_t i = 0; i < size_; ++i) ++counts_[high(rows[0][i])];
            pass(rows[1], rows[0], high);
        }
        std::uint32_t value = value_at(rows[0][0]);
        for (std::size_t i = 0; i + 1 < size_; ++i) {
            const std::uint32_t next = value_at(rows[0][i + 1]);
            map(rows[0][i], value);
            value = next;
        }
        map(rows[0][size_ - 1], value);
    }

    // One stable counting pass by the byte digit(place) of each key's value, a chunk of keys at
    // a time.
    template <class Place, class Digit>
    void pass(const Place *from, Place *to, Digit &&digit) {
        std::uint16_t next = 0;  // the counts add up to size_, below 0x10000
        for (std::uint16_t &count : counts_) {
            const std::uint16_t start = next;
            next = static_cast<std::uint16_t>(next + count);
            count = start;
        }
        scatter(from, to, destinations_, counts_, size_, digit);
    }

    // The moves of a pass. Nothing that one of its pointers reaches is reached through another,
    // so that the counters and the destinations stay in flight while keys move.
    template <class Place, class Digit>
    static void scatter(const Place *__restrict from, Place *__restrict to, std::uint16_t *__restrict destinations,
                        std::uint16_t *__restrict counts, std::size_t size, Digit &digit) {
        for (std::size_t chunk = 0; chunk < size; chunk += destination_chunk) {
            const std::size_t chunk_size = size - chunk < destination_chunk ? size - chunk : destination_chunk;
            for (std::size_t i = 0; i < chunk_size; ++i) destinations[i] = counts[digit(from[chunk + i])]++;
            for (std::size_t i = 0; i < chunk_size; ++i) to[destinations[i]] = from[chunk + i];
        }
    }

    const std::size_t keys_;
    // The places in the order added, then sorted; the second row holds them between the passes.
    place *const narrow_rows_[2];
    wide_place *const wide_rows_[2];
    std::uint16_t *const destinations_;
    std::size_t size_ = 0;
    bool wide_ = false;
    std::uint16_t counts_[256] = {};  // keys by a byte of their values
};

}  // namespace search_window

#endif
