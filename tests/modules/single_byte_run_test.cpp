// Runs of single-byte characters, which every module converts a block at a time: run lengths
// around and across the block size, ended by the input end or by each kind of character that
// can follow, after a double-byte character or not, at odd and even buffer addresses. Every
// case is checked at every output room against a character-by-character model of the
// contract, and successful ones are replayed at every split and room; no call may write past
// its final output cursor.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/conversion.hpp"
#include "support/module.hpp"

namespace {

using namespace hangul_test;

// One character of a case: its input bytes, and its output or the error it stops with.
struct character {
    bytes in;
    bytes out;
    int error = 0;
};

struct module_kind {
    const char *name;
    const char *path;
    bool encoder;
    bool little_endian;  // of the decoder's output
};

const module_kind modules[] = {
    {"decoder_little", HANGUL_DECODER_LITTLE, false, true},
    {"decoder_big", HANGUL_DECODER_BIG, false, false},
    {"encoder", HANGUL_ENCODER, true, false},
};

bytes ucs2(std::uint16_t u, bool little_endian) {
    const auto high = static_cast<std::uint8_t>(u >> 8), low = static_cast<std::uint8_t>(u);
    return little_endian ? bytes{low, high} : bytes{high, low};
}

// The single-byte character of value v in this module's input and output.
character single_byte(const module_kind &m, std::uint8_t v) {
    if (m.encoder) return {ucs2(v, false), {v}};
    return {{v}, ucs2(v, m.little_endian)};
}

// A double-byte code and its UCS-2 value, as one character in this module's direction.
character double_byte(const module_kind &m, std::uint16_t code, std::uint16_t unicode) {
    const bytes cp949{static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
    if (m.encoder) return {ucs2(unicode, false), code <= 0xFF ? bytes{static_cast<std::uint8_t>(code)} : cp949};
    return {cp949, ucs2(unicode, m.little_endian)};
}

// What can end a run, for each direction; nullopt stands for the end of the input. Among the
// encoder's units, U+0080 and U+3000 each have one byte that looks single-byte.
std::vector<std::optional<character>> followers(const module_kind &m) {
    std::vector<std::optional<character>> f{std::nullopt, double_byte(m, 0xB0A1, 0xAC00),
                                            double_byte(m, 0xC9A1, 0xF700), double_byte(m, 0xA1A4, 0x00B7)};
    if (m.encoder) {
        f.push_back(double_byte(m, 0xA1A1, 0x3000));
        f.push_back(double_byte(m, 0x3F, 0x0080));
        f.push_back(double_byte(m, 0x3F, 0xFFFD));
        f.push_back(character{{0xD8, 0x00}, {}, EILSEQ});
        f.push_back(character{{0x00}, {}, EINVAL});
    } else {
        f.push_back(double_byte(m, 0x8041, 0xFFFD));
        f.push_back(double_byte(m, 0xFFFE, 0xFFFD));
        f.push_back(character{{0x81, 0x20}, {}, EILSEQ});
        f.push_back(character{{0xB0}, {}, EINVAL});
    }
    return f;
}

// The contract, one character at a time: an input error stops at its character whatever the
// room, a character whose output does not fit stops with E2BIG, and all else converts.
outcome expected_outcome(const std::vector<character> &text, std::size_t room) {
    bytes input, output;
    for (const character &c : text) input.insert(input.end(), c.in.begin(), c.in.end());
    std::size_t at = 0;
    for (const character &c : text) {
        if (c.error) return stop(c.error, at, input, output, room);
        if (output.size() + c.out.size() > room) return stop(E2BIG, at, input, output, room);
        output.insert(output.end(), c.out.begin(), c.out.end());
        at += c.in.size();
    }
    return success(input, output, room);
}

// Runs `call` on copies of the caller's buffers placed `offset` bytes into buffers of their
// own (the input copy still ends where the input does), and checks that the call wrote
// nothing between its final output cursor and the end of the room.
iconv_call at_offset(const iconv_call &call, std::size_t offset) {
    return [call, offset](const char **in, std::size_t *in_left, char **out, std::size_t *out_left) {
        // Heap arrays of exactly the size needed: never null, even when empty, so that an empty
        // input stays an input and is not taken for a flush call.
        constexpr char untouched = '\xEE';
        const std::size_t in_size = offset + *in_left, out_size = offset + *out_left;
        const auto in_copy = std::make_unique<char[]>(in_size);
        const auto out_copy = std::make_unique<char[]>(out_size);
        if (*in_left > 0) std::memcpy(in_copy.get() + offset, *in, *in_left);
        std::fill_n(out_copy.get(), out_size, untouched);
        const char *in_cursor = in_copy.get() + offset;
        char *out_cursor = out_copy.get() + offset;
        std::size_t in_bytes = *in_left, out_bytes = *out_left;
        const int saved = errno;
        const std::size_t result = call(&in_cursor, &in_bytes, &out_cursor, &out_bytes);
        const int error = errno;

        const auto written = static_cast<std::size_t>(out_cursor - (out_copy.get() + offset));
        EXPECT_TRUE(std::all_of(out_cursor, out_copy.get() + out_size, [](char b) { return b == untouched; }))
            << "bytes written past the output cursor";
        if (written > 0) std::memcpy(*out, out_copy.get() + offset, written);
        *in += in_cursor - (in_copy.get() + offset);
        *in_left = in_bytes;
        *out += written;
        *out_left = out_bytes;
        errno = result == 0 ? saved : error;
        return result;
    };
}

class single_byte_runs : public testing::TestWithParam<module_kind> {
  protected:
    void SetUp() override {
        handle = mod.open();
        ASSERT_NE(handle, ICV_FAILED_HANDLE);
    }
    void TearDown() override { mod.close(handle); }

    iconv_call call() const {
        return [this](const char **in, std::size_t *in_left, char **out, std::size_t *out_left) {
            return mod.iconv(handle, in, in_left, out, out_left);
        };
    }

    module mod{GetParam().path};
    void *handle = nullptr;
};

// Lengths below, at and past one and several blocks of 16.
std::vector<std::size_t> run_lengths() {
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 40; ++n) lengths.push_back(n);
    lengths.insert(lengths.end(), {47, 48, 49, 63, 64, 65, 100});
    return lengths;
}

TEST_P(single_byte_runs, every_length_ending_every_way_at_every_room) {
    const module_kind &m = GetParam();
    for (const bool after_double_byte : {false, true})
        for (const std::size_t length : run_lengths())
            for (const std::optional<character> &follower : followers(m))
                for (const std::size_t offset : {std::size_t{0}, std::size_t{1}, std::size_t{8}}) {
                    std::vector<character> text;
                    if (after_double_byte) text.push_back(double_byte(m, 0xB0A1, 0xAC00));
                    // Values cycle through 0x00..0x7F, so 0x00 and 0x7F fall inside long runs.
                    for (std::size_t i = 0; i < length; ++i)
                        text.push_back(single_byte(m, static_cast<std::uint8_t>(i * 37 % 0x80)));
                    if (follower) text.push_back(*follower);
                    const bool valid = !follower || !follower->error;
                    if (valid)  // a second run, right after the character that ended the first
                        for (std::size_t i = 0; i < 20; ++i) text.push_back(single_byte(m, 'a'));

                    bytes input, output;
                    for (const character &c : text) {
                        input.insert(input.end(), c.in.begin(), c.in.end());
                        output.insert(output.end(), c.out.begin(), c.out.end());
                    }
                    SCOPED_TRACE("run of " + std::to_string(length) + ", buffers at offset " +
                                 std::to_string(offset) + ", input [" + hex(input) + "]");
                    const iconv_call shifted = at_offset(call(), offset);
                    for (std::size_t room = 0; room <= output.size() + 2; ++room)
                        ASSERT_EQ(convert_once(shifted, input, room), expected_outcome(text, room))
                            << "output room " << room;
                    if (valid && offset == 0) expect_replays(shifted, input, output);
                }
}

INSTANTIATE_TEST_SUITE_P(modules, single_byte_runs, testing::ValuesIn(modules),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

}  // namespace
