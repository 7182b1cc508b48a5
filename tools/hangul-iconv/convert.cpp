#include "convert.hpp"

#include <cerrno>
#include <cstring>
#include <vector>

namespace hangul_iconv_cli {

namespace {

constexpr std::size_t failed = static_cast<std::size_t>(-1);
// Room for the start of a character cut off by the end of a read (at most three bytes).
constexpr std::size_t carry_room = 8;
constexpr std::size_t output_buffer_size = 64 * 1024;
constexpr std::size_t shown_bytes = 4;

ssize_t read_retrying(byte_source &source, char *data, std::size_t size) {
    ssize_t n = 0;
    do n = source.read(data, size);
    while (n < 0 && errno == EINTR);
    return n;
}

// The bytes shown for an invalid character are up to four from its first byte, however the
// reads fell: when the character sits at the end of a read, the rest is read from the source.
void show_bytes_past_the_read(byte_source &source, std::string &bytes) {
    char more[shown_bytes];
    while (bytes.size() < shown_bytes) {
        const ssize_t n = read_retrying(source, more, shown_bytes - bytes.size());
        if (n <= 0) return;
        bytes.append(more, static_cast<std::size_t>(n));
    }
}

}  // namespace

range_result convert_range(hangul_iconv_t cd, byte_source &source, std::uint64_t first_offset, byte_sink &sink,
                           bool omit_invalid) {
    std::vector<char> input(carry_room + read_buffer_size);
    std::vector<char> output(output_buffer_size);
    range_result result;
    std::size_t held = 0;                  // bytes carried over at the front of input
    std::uint64_t held_offset = first_offset;  // the offset of input[0]
    for (;;) {
        const ssize_t n = read_retrying(source, input.data() + held, read_buffer_size);
        if (n < 0) {
            result.what = range_result::read_failed;
            result.error_number = errno;
            return result;
        }
        const bool at_end = n == 0;
        char *cursor = input.data();
        std::size_t left = held + static_cast<std::size_t>(n);
        while (left > 0) {
            char *out = output.data();
            std::size_t room = output.size();
            const std::size_t status = hangul_iconv(cd, &cursor, &left, &out, &room);
            const int error = errno;
            if (!sink.write(output.data(), static_cast<std::size_t>(out - output.data()))) {
                result.what = range_result::write_failed;
                result.error_number = errno;
                return result;
            }
            if (status != failed || error == E2BIG) continue;
            const std::uint64_t offset = held_offset + static_cast<std::uint64_t>(cursor - input.data());
            if (error == EINVAL && !at_end) break;  // the rest of the character comes with the next read
            if (error == EILSEQ && omit_invalid) {
                if (result.omitted++ == 0) result.first_omitted_offset = offset;
                hangul_iconv_skip_invalid(cd, &cursor, &left);
                continue;
            }
            result.what = error == EINVAL ? range_result::incomplete : range_result::invalid;
            result.offset = offset;
            result.bytes.assign(cursor, left < shown_bytes ? left : shown_bytes);
            if (!at_end) show_bytes_past_the_read(source, result.bytes);
            return result;
        }
        if (at_end) return result;
        std::memmove(input.data(), cursor, left);
        held_offset += static_cast<std::uint64_t>(cursor - input.data());
        held = left;
    }
}

}  // namespace hangul_iconv_cli
