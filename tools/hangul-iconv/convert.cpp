#include "convert.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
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

// The output of one read, written to the sink in one piece before the next read or a return,
// so that a read whose calls stop at many characters (each omitted or replaced) costs one
// write, not one for each. Calls write into its free room; replacements go through write().
class pending_output final : public byte_sink {
public:
    pending_output(std::vector<char> &room, byte_sink &sink) : room_(room), sink_(sink) {}
    char *end() { return room_.data() + size_; }
    std::size_t free() const { return room_.size() - size_; }
    bool empty() const { return size_ == 0; }
    void grew(std::size_t n) { size_ += n; }  // n bytes were written at end()
    bool flush() {
        const std::size_t n = std::exchange(size_, 0);
        return sink_.write(room_.data(), n);
    }
    bool write(const char *data, std::size_t size) override {
        if (size > free() && !flush()) return false;
        if (size > free()) return sink_.write(data, size);
        std::memcpy(end(), data, size);
        size_ += size;
        return true;
    }

private:
    std::vector<char> &room_;
    byte_sink &sink_;
    std::size_t size_ = 0;
};

// Adds what a call under //IGNORE left out, whose input began at `offset` in the text.
void count_omissions(hangul_iconv_t cd, std::uint64_t offset, range_result &result) {
    std::size_t invalid = 0, lacking = 0, first = 0;
    if (hangul_iconv_omitted(cd, &invalid, &lacking, &first) != 0 || invalid + lacking == 0) return;
    if (result.omitted + result.omitted_without_counterpart == 0) result.first_omitted_offset = offset + first;
    result.omitted += invalid;
    result.omitted_without_counterpart += lacking;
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
    pending_output pending(output, sink);
    // Writes what is pending; false, the result a write failure, when it cannot.
    const auto write_pending = [&] {
        if (pending.flush()) return true;
        result.what = range_result::write_failed;
        result.error_number = errno;
        return false;
    };
    std::size_t held = 0;                      // bytes carried over at the front of input
    std::uint64_t held_offset = first_offset;  // the offset of input[0]
    for (;;) {
        const ssize_t n = read_retrying(source, input.data() + held, read_buffer_size);
        if (n < 0) {
            result.what = range_result::read_failed;
            result.error_number = errno;
            return result;
        }
        if (options.progress) options.progress->fetch_add(static_cast<std::uint64_t>(n), std::memory_order_relaxed);
        const bool at_end = n == 0;
        const std::size_t size = held + static_cast<std::size_t>(n);
        char *cursor = input.data();
        // Whole characters only, where the rule tells where they end: the call then succeeds.
        std::size_t left = options.cuts && !at_end ? whole_characters(cursor, size, held_offset, *options.cuts) : size;
        const std::size_t set_aside = size - left;
        while (left > 0) {
            char *out = pending.end();
            std::size_t room = pending.free();
            const char *const call_start = cursor;
            const std::size_t status = hangul_iconv(cd, &cursor, &left, &out, &room);
            const int error = errno;
            const auto converted = static_cast<std::size_t>(out - pending.end());
            pending.grew(converted);
            result.written += converted;
            if (options.omit_invalid) count_omissions(cd, held_offset + static_cast<std::uint64_t>(call_start - input.data()), result);
            if (status != HANGUL_ICONV_FAILED_SIZE) {
                result.substituted += status;
                continue;
            }
            result.substituted += hangul_iconv_substitutions(cd);
            if (error == EILSEQ && left == 0) continue;  // //IGNORE: it left out what was counted above
            if (error == E2BIG) {
                if (cursor != call_start || converted != 0) continue;
                if (!pending.empty()) {  // room for the next character once the rest is written
                    if (!write_pending()) return result;
                    continue;
                }
                try {  // less room than one character needs
                    output.resize(2 * output.size() + shown_bytes);
                } catch (const std::bad_alloc &) {
                    result.what = range_result::out_of_memory;
                    return result;
                }
                continue;
            }
            const std::uint64_t offset = held_offset + static_cast<std::uint64_t>(cursor - input.data());
            if (error == EINVAL && !at_end) break;  // the rest of the character comes with the next read
            const bool refused = error == EILSEQ || options.text_goes_on;
            unsigned long code = 0;
            const int kind = error == EILSEQ ? hangul_iconv_unconvertible(cd, cursor, left, &code)
                             : refused       ? HANGUL_ICONV_INVALID
                                             : HANGUL_ICONV_INCOMPLETE;
            const replaced r = refused && options.replacements != nullptr
                                   ? replace_refused(cd, *options.replacements, kind, code, cursor, left, pending,
                                                     result.written)
                                   : replaced::no;
            if (r == replaced::write_failed) {
                result.what = range_result::write_failed;
                result.error_number = errno;
                return result;
            }
            if (r == replaced::yes) {
                if (result.replaced + result.replaced_without_counterpart == 0) result.first_replaced_offset = offset;
                ++(kind == HANGUL_ICONV_NO_COUNTERPART ? result.replaced_without_counterpart : result.replaced);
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
                write_pending();  // everything before the stop
                return result;
            }
            result.what = refused ? range_result::invalid : range_result::incomplete;
            result.bytes.assign(cursor, std::min(left + set_aside, shown_bytes));
            if (!at_end) show_bytes_past_the_read(source, result.bytes);
            write_pending();  // everything before the stop
            return result;
        }
        // Written as it was read, so that output follows input that comes slowly.
        if (!write_pending()) return result;
        left += set_aside;
        if (at_end) return result;
        std::memmove(input.data(), cursor, left);
        held_offset += static_cast<std::uint64_t>(cursor - input.data());
        held = left;
    }
}

}  // namespace hangul_iconv_cli
