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
constexpr std::size_t read_input_size = carry_room + read_buffer_size;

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
std::size_t whole_characters(const char *input, std::size_t size, std::uint64_t offset, cut_rule rule) {
    const std::size_t from = size > cut_look_back ? size - cut_look_back : 0;
    const std::size_t place = hangul_iconv_last_cut(rule.library_value, input + from, size - from, size - from, offset + from);
    if (place != 0 && place != HANGUL_ICONV_FAILED_SIZE) return from + place;
    return size < cut_look_back ? 0 : size;
}

}  // namespace

std::optional<cut_rule> cut_rule_for(const std::string &to_code, const std::string &from_code) {
    const int rule = hangul_iconv_cut_rule(to_code.c_str(), from_code.c_str());
    if (rule < 0 || rule == HANGUL_ICONV_CUT_NOWHERE) return std::nullopt;  // an unknown name, or nowhere
    return cut_rule{rule};
}

range_options range_options_for(const std::string &to_code, const std::string &from_code) {
    range_options options;
    options.cuts = cut_rule_for(to_code, from_code);
    if (hangul_iconv_output_bound(to_code.c_str(), from_code.c_str(), read_input_size, &options.output_room) != 0)
        options.output_room = 0;
    return options;
}

range_result convert_range(hangul_iconv_t cd, byte_source &source, std::uint64_t first_offset, byte_sink &sink,
                           const range_options &options) {
    range_result result;
    std::vector<char> input;
    std::vector<char> output;
    try {
        input.resize(read_input_size);
        output.resize(options.output_room);
    } catch (const std::bad_alloc &) {
        result.what = range_result::out_of_memory;
        return result;
    }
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
        std::size_t left = options.cuts && !at_end ? whole_characters(cursor, size, held_offset, *options.cuts) : size;
        const std::size_t set_aside = size - left;
        while (left > 0) {
            char *out = output.data();
            std::size_t room = output.size();
            const char *const call_start = cursor;
            const std::size_t status = hangul_iconv(cd, &cursor, &left, &out, &room);
            const int error = errno;
            const auto converted = static_cast<std::size_t>(out - output.data());
            if (!sink.write(output.data(), converted)) {
                result.what = range_result::write_failed;
                result.error_number = errno;
                return result;
            }
            result.written += converted;
            if (status != HANGUL_ICONV_FAILED_SIZE) {
                result.substituted += status;
                continue;
            }
            result.substituted += hangul_iconv_substitutions(cd);
            if (error == E2BIG) {
                if (cursor == call_start && out == output.data()) {  // less room than one character needs
                    try {
                        output.resize(2 * output.size() + shown_bytes);
                    } catch (const std::bad_alloc &) {
                        result.what = range_result::out_of_memory;
                        return result;
                    }
                }
                continue;
            }
            const std::uint64_t offset = held_offset + static_cast<std::uint64_t>(cursor - input.data());
            if (error == EINVAL && !at_end) break;  // the rest of the character comes with the next read
            unsigned long code = 0;
            const int kind = error == EILSEQ ? hangul_iconv_unconvertible(cd, cursor, left, &code) : -1;
            if (error == EILSEQ && options.omit_invalid) {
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
            result.what = error == EINVAL ? range_result::incomplete : range_result::invalid;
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
