// Sixteen threads converting at once through descriptors of the same two pairs, which share
// one step object of the framework and one handle of each module: every thread gets exactly
// its own text back, in pieces and with small rooms.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "gconv_support.hpp"

namespace {

using hangul_gconv_test::descriptor;
using hangul_gconv_test::name;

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
    std::string code;
    for (int i = 0; i < 400; ++i) code += "\xB0\xA1 a\xC9\xA1\x8C\x63 \xC7\xD1";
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

}  // namespace
