// Sixteen threads converting at once through descriptors of the same two pairs, which share
// one step object of the framework and one handle of each module: every thread gets exactly
// its own text back, in pieces and with small rooms. And threads with small stacks, as
// coroutine libraries and tuned thread pools give them, converting short and long texts.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "gconv_support.hpp"
#include "support/thread_stack.hpp"

namespace {

using hangul_gconv_test::descriptor;
using hangul_gconv_test::name;

// Code page 949 text: syllables of both Hangul groups, a user-defined character and ASCII.
std::string korean_text(std::size_t groups) {
    std::string code;
    for (std::size_t i = 0; i < groups; ++i) code += "\xB0\xA1 a\xC9\xA1\x8C\x63 \xC7\xD1";
    return code;
}

// Converts text through cd, offering `piece` more bytes of it each call, with `room` bytes of
// output a call; a call that stops inside a character or for room is resumed.
std::string convert_in_pieces(const descriptor &cd, const std::string &text, std::size_t piece, std::size_t room) {
    std::string output;
    std::vector<char> buffer(room);
    for (std::size_t at = 0, end = 0; at < text.size();) {
        end = std::min(text.size(), end + piece);
        char *in = const_cast<char *>(text.data()) + at;
        std::size_t left = end - at;
        char *out = buffer.data();
        std::size_t out_left = room;
        const std::size_t r = iconv(cd.get(), &in, &left, &out, &out_left);
        if (r == static_cast<std::size_t>(-1) && errno != E2BIG && errno != EINVAL) return output + "<error>";
        output.append(buffer.data(), room - out_left);
        at = end - left;
    }
    return output;
}

TEST(gconv_threads, sixteen_threads_through_descriptors_of_the_same_pair) {
    std::string code = korean_text(400);
    const descriptor reference(std::string("UTF-8"), name);
    std::string utf8(code.size() * 3, '\0');
    {
        char *in = code.data(), *out = utf8.data();
        std::size_t left = code.size(), room = utf8.size();
        ASSERT_EQ(iconv(reference.get(), &in, &left, &out, &room), 0u);
        utf8.resize(utf8.size() - room);
    }

    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                const std::size_t piece = 1 + static_cast<std::size_t>((t * 7 + round) % 61);
                const std::size_t room = 4 + static_cast<std::size_t>((t * 13 + round) % 97);
                const descriptor decoding("UTF-8", name), encoding(name, "UTF-8");
                if (convert_in_pieces(decoding, code, piece, room) != utf8) ++wrong;
                if (convert_in_pieces(encoding, utf8, piece, room) != code) ++wrong;
            }
        });
    }
    for (std::thread &t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

// One call through cd with room enough, on a thread of `stack_size` bytes of stack (0: this
// thread): the result and the output.
std::pair<std::size_t, std::string> convert_on(std::size_t stack_size, const descriptor &cd, const std::string &text) {
    std::string output(4 * text.size(), '\0');
    std::size_t result = 0, room = output.size();
    const auto work = [&] {
        char *in = const_cast<char *>(text.data()), *out = output.data();
        std::size_t left = text.size();
        result = iconv(cd.get(), &in, &left, &out, &room);
    };
    if (stack_size) hangul_test::run_on_a_stack_of(stack_size, work);
    else work();
    output.resize(output.size() - room);
    return {result, output};
}

// Texts under 1 KiB convert on a thread of 16 KiB of stack, and texts of 1 MiB on 64 KiB, in
// both directions, as they do on this thread; among them markup with a few Korean words, whose
// many characters, each a unit that the encoder may have to search, make the largest rounds
// for their size. The descriptors are opened on this thread: the C library's own iconv_open
// needs more stack.
struct stack_case {
    const char *name;
    std::string code;  // code page 949; in UTF-8 at most a third longer
    std::size_t stack_size;
};

// A syllable, `ascii` ASCII letters, then `syllables` syllables.
std::string markup(std::size_t ascii, std::size_t syllables) {
    std::string text = "\xB0\xA1" + std::string(ascii, 'a');
    for (std::size_t i = 0; i < syllables; ++i) text += "\xB0\xA1";
    return text;
}

const stack_case stack_cases[] = {
    {"short_text", korean_text(65), 16 * 1024},
    {"short_markup", markup(780, 66), 16 * 1024},
    {"long_text", korean_text(100'000), 64 * 1024},
    {"long_markup", markup(1'000'000, 70'000), 64 * 1024},
};

class gconv_stacks : public testing::TestWithParam<stack_case> {};

TEST_P(gconv_stacks, convert_both_ways_as_on_a_large_stack) {
    const stack_case &c = GetParam();
    if (hangul_test::sanitized_frames && c.stack_size < 64 * 1024)
        GTEST_SKIP() << "sanitizers enlarge every frame: a call of 1 KiB through iconv(3) takes more than 16 KiB";
    // And a long call, whose module's search window alone takes up to 48 KiB, more than 64 KiB
    // there: half as much again (it measured 62.5 KiB under AddressSanitizer, against 52 KiB).
    const std::size_t stack_size = hangul_test::sanitized_frames ? c.stack_size * 3 / 2 : c.stack_size;
    for (const char *form : {"UTF-8", "UTF-16BE"}) {
        const descriptor decoding(form, name), encoding(name, form);
        const auto decoded = convert_on(0, decoding, c.code);
        ASSERT_EQ(decoded.first, 0u) << form;
        EXPECT_EQ(convert_on(stack_size, decoding, c.code), decoded) << form << ", " << c.code.size() << " bytes";
        EXPECT_EQ(convert_on(stack_size, encoding, decoded.second), std::pair(std::size_t{0}, c.code))
            << form << ", " << decoded.second.size() << " bytes";
    }
}

INSTANTIATE_TEST_SUITE_P(, gconv_stacks, testing::ValuesIn(stack_cases),
                         [](const auto &instance) { return std::string(instance.param.name); });

}  // namespace
