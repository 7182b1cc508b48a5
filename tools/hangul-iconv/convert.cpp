#include "convert.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <vector>

namespace hangul_iconv_cli {

namespace {

// How far back from the end of a read whole characters are looked for, and room for what is
// carried over to the next read: those bytes, or the start of a character cut off by the end.
constexpr std::size_t cut_look_back = 64;
constexpr std::size_t carry_room = 2 * cut_look_back;
// Room for the output of a whole read, so that no call stops for room: no character's output is
// more than four times its input (a byte of code page 949 as UTF-32), plus a byte-order mark.
constexpr std::size_t output_room_per_input_byte = 4;
constexpr std::size_t mark_room = 4;

ssize_t read_retrying(byte_source &source, char *data, std::size_t size) {
    ssize_t n = 0;
    do n = source.read(data, size);
    while (n < 0 && errno == EINTR);
    return n;
}

// The bytes shown for an invalid character are up to shown_bytes from its first, however the
// reads fell: when the character sits at the end of a read, the rest is read from the source.
void show_bytes_past_the_read(byte_source &source, std::string &bytes) {
    char more[shown_bytes];
    while (bytes.size() < shown_bytes) {
        const ssize_t n = read_retrying(source, more, shown_bytes - bytes.size());
        if (n <= 0) return;
        bytes.append(more, static_cast<std::size_t>(n));
    }
}

// Where the whole characters of input[0, size) end (input[0] begins one, at `offset` in the
// text): at the last place near the end that the rule allows. Where it allows none, nothing of
// a short read is converted yet (it is read on), and all of a long one (code page 949 text
// without a byte below 0x80 may have no such place for long).
std::size_t whole_characters(const char *input, std::size_t size, std::uint64_t offset, const rule_shape &shape) {
    for (std::size_t p = size; p > 0 && size - p < cut_look_back; --p) {
        if ((offset + p) % shape.step != 0) continue;
        if (!shape.decides) return p;
        const std::size_t at = p + static_cast<std::size_t>(shape.byte_at);  // wraps back for -1
        if (at < size && shape.allows(static_cast<unsigned char>(input[at]))) return p;
    }
    return size < cut_look_back ? 0 : size;
}

// The substitutions in whole characters that a failed call converted, counted by converting
// them again into room of at least four bytes per input byte (and a mark); nullopt if that
// fails too. The handle ends as the failed call left it.
std::optional<std::size_t> count_again(hangul_iconv_t cd, const char *from, std::size_t size, bool fresh,
                                       std::vector<char> &room) {
    if (fresh) hangul_iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char *in = const_cast<char *>(from);  // the library only reads it
    char *out = room.data();
    std::size_t in_left = size, out_left = room.size();
    const std::size_t n = hangul_iconv(cd, &in, &in_left, &out, &out_left);
    return n == HANGUL_ICONV_FAILED_SIZE ? std::nullopt : std::optional(n);
}

}  // namespace

std::optional<cut_rule> cut_rule_for(const std::string &to_code, const std::string &from_code) {
    switch (const int rule = hangul_iconv_cut_rule(to_code.c_str(), from_code.c_str())) {
    case HANGUL_ICONV_CUT_AFTER_BYTE_BELOW_80:
    case HANGUL_ICONV_CUT_BEFORE_UTF8_LEAD:
    case HANGUL_ICONV_CUT_EVEN_OFFSET:
    case HANGUL_ICONV_CUT_UTF16LE_UNIT:
    case HANGUL_ICONV_CUT_UTF16BE_UNIT:
    case HANGUL_ICONV_CUT_MULTIPLE_OF_4: return static_cast<cut_rule>(rule);
    default: return std::nullopt;  // nowhere, or an unknown name
    }
}

rule_shape shape_of(cut_rule rule) {
    const auto below_80 = [](unsigned char b) { return b < 0x80; };
    const auto utf8_lead = [](unsigned char b) { return (b & 0xC0) != 0x80 && b != 0xEF; };
    const auto not_low_surrogate = [](unsigned char b) { return b < 0xDC || b > 0xDF; };
    switch (rule) {
    case cut_rule::after_byte_below_80: return {1, true, -1, below_80};
    case cut_rule::before_utf8_lead: return {1, true, 0, utf8_lead};
    case cut_rule::even_offset: return {2, false, 0, nullptr};
    case cut_rule::utf16le_unit: return {2, true, 1, not_low_surrogate};
    case cut_rule::utf16be_unit: return {2, true, 0, not_low_surrogate};
    case cut_rule::multiple_of_4: return {4, false, 0, nullptr};
    }
    return {1, false, 0, nullptr};
}


range_result convert_range(hangul_iconv_t cd, byte_source &source, std::uint64_t first_offset, byte_sink &sink,
                           const range_options &options) {
    range_result result;
    std::vector<char> input;
    std::vector<char> output;
    try {
        input.resize(carry_room + read_buffer_size);
        output.resize(output_room_per_input_byte * input.size() + mark_room);
    } catch (const std::bad_alloc &) {
        result.what = range_result::out_of_memory;
        return result;
    }
    const rule_shape shape = options.cuts ? shape_of(*options.cuts) : rule_shape{1, false, 0, nullptr};
    bool fresh = options.fresh_handle;         // no call has converted anything yet
    std::size_t held = 0;                      // bytes carried over at the front of input
    std::uint64_t held_offset = first_offset;  // the offset of input[0]
    for (;;) {
        const ssize_t n = read_retrying(source, input.data() + held, read_buffer_size);
        if (n < 0) {
            result.what = range_result::read_failed;
            result.error_number = errno;
            return result;
        }
        const bool at_end = n == 0;
        const std::size_t size = held + static_cast<std::size_t>(n);
        char *cursor = input.data();
        // Whole characters only, where the rule tells where they end: the call then succeeds.
        std::size_t left = options.cuts && !at_end ? whole_characters(cursor, size, held_offset, shape) : size;
        const std::size_t set_aside = size - left;
        while (left > 0) {
            char *out = output.data();
            std::size_t room = output.size();
            const char *const call_start = cursor;
            const std::size_t status = hangul_iconv(cd, &cursor, &left, &out, &room);
            const int error = errno;
            if (!sink.write(output.data(), static_cast<std::size_t>(out - output.data()))) {
                result.what = range_result::write_failed;
                result.error_number = errno;
                return result;
            }
            const bool was_fresh = fresh;
            fresh = fresh && cursor == call_start;
            if (status != HANGUL_ICONV_FAILED_SIZE) {
                result.substituted += status;
                continue;
            }
            if (cursor != call_start) {
                const auto counted =
                    options.count_substitutions
                        ? count_again(cd, call_start, static_cast<std::size_t>(cursor - call_start), was_fresh, output)
                        : std::nullopt;
                result.substituted += counted.value_or(0);
                result.substitutions_uncounted = result.substitutions_uncounted || !counted;
            }
            if (error == E2BIG) continue;
            const std::uint64_t offset = held_offset + static_cast<std::uint64_t>(cursor - input.data());
            if (error == EINVAL && !at_end) break;  // the rest of the character comes with the next read
            const bool refused = error == EILSEQ || options.text_goes_on;
            unsigned long code = 0;
            const int kind = error == EILSEQ ? hangul_iconv_unconvertible(cd, cursor, left, &code)
                             : refused       ? HANGUL_ICONV_INVALID
                                             : HANGUL_ICONV_INCOMPLETE;
            const replaced r = refused && options.replacements != nullptr
                                   ? replace_refused(cd, *options.replacements, kind, code, cursor, left, sink,
                                                     output.data(), output.size())
                                   : replaced::no;
            if (r == replaced::write_failed) {
                result.what = range_result::write_failed;
                result.error_number = errno;
                return result;
            }
            if (r == replaced::yes) {
                if (result.replaced + result.replaced_without_counterpart == 0) result.first_replaced_offset = offset;
                ++(kind == HANGUL_ICONV_NO_COUNTERPART ? result.replaced_without_counterpart : result.replaced);
                fresh = false;
                continue;
            }
            if (refused && options.omit_invalid) {
                if (result.omitted + result.omitted_without_counterpart == 0) result.first_omitted_offset = offset;
                ++(kind == HANGUL_ICONV_NO_COUNTERPART ? result.omitted_without_counterpart : result.omitted);
                hangul_iconv_skip_invalid(cd, &cursor, &left);
                continue;
            }
            result.offset = offset;
            if (kind == HANGUL_ICONV_NO_COUNTERPART) {
                result.what = range_result::no_counterpart;
                result.code = code;
                return result;
            }
            result.what = refused ? range_result::invalid : range_result::incomplete;
            result.bytes.assign(cursor, std::min(left + set_aside, shown_bytes));
            if (!at_end) show_bytes_past_the_read(source, result.bytes);
            return result;
        }
        left += set_aside;
        if (at_end) return result;
        std::memmove(input.data(), cursor, left);
        held_offset += static_cast<std::uint64_t>(cursor - input.data());
        held = left;
    }
}

}  // namespace hangul_iconv_cli
