// Drives any conversion with the iconv contract through fresh, exactly sized buffers, so that a
// sanitizer sees a one-byte overrun, and replays one case split at every input byte (resume
// after EINVAL) and with every output room (resume after E2BIG).
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace replay {

using convert_fn = std::function<std::size_t(const char **, std::size_t *, char **, std::size_t *)>;

constexpr std::size_t failed = static_cast<std::size_t>(-1);

// "EA B0 80" -> the three bytes.
inline std::string from_hex(std::string_view text) {
    std::string bytes;
    for (std::size_t i = 0; i < text.size();) {
        if (text[i] == ' ') {
            ++i;
            continue;
        }
        bytes.push_back(static_cast<char>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

inline std::string to_hex(std::string_view bytes) {
    std::string text;
    char byte[4];
    for (unsigned char c : bytes) {
        std::snprintf(byte, sizeof byte, text.empty() ? "%02X" : " %02X", c);
        text += byte;
    }
    return text;
}

struct outcome {
    std::size_t result;
    int error;             // errno after a failure, 0 after success
    std::size_t consumed;  // input cursor minus input start
    std::string output;
    std::size_t input_left_stored;
    std::size_t room_left_stored;
};

// One call with exactly input.size() input bytes and room bytes of output room.
inline outcome convert_once(const convert_fn &convert, std::string_view input, std::size_t room) {
    auto in_copy = std::make_unique<char[]>(input.size() + (input.empty() ? 1 : 0));
    std::memcpy(in_copy.get(), input.data(), input.size());
    auto out_copy = std::make_unique<char[]>(room + (room == 0 ? 1 : 0));
    const char *in = in_copy.get();
    std::size_t in_left = input.size();
    char *out = out_copy.get();
    std::size_t out_left = room;
    errno = 0;
    const std::size_t result = convert(&in, &in_left, &out, &out_left);
    const int error = result == failed ? errno : 0;
    return {result,
            error,
            static_cast<std::size_t>(in - in_copy.get()),
            std::string(out_copy.get(), static_cast<std::size_t>(out - out_copy.get())),
            in_left,
            out_left};
}

// Converts all of input with ample room; the input must be valid.
inline std::string convert_all(const convert_fn &convert, std::string_view input) {
    const outcome o = convert_once(convert, input, input.size() * 4 + 16);
    EXPECT_EQ(o.result, 0u) << "errno " << o.error << " at " << o.consumed;
    return o.output;
}

// Feeds the input in two calls, split after every byte: the first call may stop with EINVAL
// inside a character, and the second resumes from the stored cursor.
inline void expect_resumes_at_every_split(const convert_fn &convert, std::string_view input,
                                          std::string_view expected) {
    for (std::size_t split = 0; split <= input.size(); ++split) {
        SCOPED_TRACE("split after byte " + std::to_string(split));
        const outcome first = convert_once(convert, input.substr(0, split), expected.size());
        if (first.result == failed) {
            ASSERT_EQ(first.error, EINVAL);
            ASSERT_LT(first.consumed, split);
        } else {
            ASSERT_EQ(first.consumed, split);
        }
        const outcome second = convert_once(convert, input.substr(first.consumed), expected.size());
        ASSERT_EQ(second.result, 0u);
        EXPECT_EQ(to_hex(first.output + second.output), to_hex(expected));
    }
}

// Converts with every output room from 0 to the needed size: the first call may stop with
// E2BIG on a character boundary, and a second call with enough room finishes.
inline void expect_resumes_at_every_room(const convert_fn &convert, std::string_view input,
                                         std::string_view expected) {
    for (std::size_t room = 0; room <= expected.size(); ++room) {
        SCOPED_TRACE("output room " + std::to_string(room));
        const outcome first = convert_once(convert, input, room);
        if (room < expected.size()) {
            ASSERT_EQ(first.result, failed);
            ASSERT_EQ(first.error, E2BIG);
            ASSERT_EQ(first.input_left_stored, input.size() - first.consumed);
            ASSERT_EQ(first.room_left_stored, room - first.output.size());
        } else {
            ASSERT_EQ(first.result, 0u);
        }
        ASSERT_EQ(expected.substr(0, first.output.size()), first.output);
        const outcome second = convert_once(convert, input.substr(first.consumed), expected.size());
        ASSERT_EQ(second.result, 0u);
        EXPECT_EQ(to_hex(first.output + second.output), to_hex(expected));
    }
}

}  // namespace replay
