// The two-step chain: whatever the pivot size, a failure is reported at the caller's input
// offset of the failing character, with the output of everything before it written, and a
// conversion resumes after EINVAL and E2BIG. The steps here are the host's own UTF-8 steps, so
// UTF-8 -> UCS-2BE -> UTF-8 must give back its (valid, BMP-only) input.
#include "chain.hpp"
#include "utf8.hpp"

#include "replay.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

namespace {

using namespace hangul_iconv_host;
using replay::from_hex;
using replay::to_hex;

// Like the encoder: refuses U+FFFE and U+FFFF in its UCS-2BE input (and, through
// ucs2be_to_utf8, surrogates).
std::size_t refusing_noncharacters_to_utf8(void *, const char **inbuf, std::size_t *inleft, char **outbuf,
                                           std::size_t *outleft) {
    if (inbuf == nullptr || *inbuf == nullptr) return 0;
    const auto *p = reinterpret_cast<const unsigned char *>(*inbuf);
    std::size_t accepted = 0;
    while (accepted + 1 < *inleft && (p[accepted] << 8 | p[accepted + 1]) < 0xFFFE) accepted += 2;
    if (accepted + 1 >= *inleft) return ucs2be_to_utf8(nullptr, inbuf, inleft, outbuf, outleft);
    std::size_t head = accepted;
    const std::size_t rest = *inleft - accepted;
    const std::size_t result = ucs2be_to_utf8(nullptr, inbuf, &head, outbuf, outleft);
    *inleft = head + rest;
    if (result != replay::failed) errno = EILSEQ;
    return replay::failed;
}

struct chain_under_test {
    std::vector<char> pivot;
    chain c;
    explicit chain_under_test(std::size_t pivot_size, step_fn *second = ucs2be_to_utf8)
        : pivot(pivot_size),
          c{{utf8_to_ucs2be, nullptr}, {second, nullptr}, encoding::utf8, pivot.data(), pivot.size()} {}
    replay::convert_fn fn() const {
        return [this](const char **in, std::size_t *il, char **out, std::size_t *ol) {
            return convert_chain(c, in, il, out, ol);
        };
    }
};

const std::size_t pivot_sizes[] = {2, 3, 4, 6, 8192};

// One- to three-byte characters in an irregular order, so that the pivot rounds end after
// characters of every length.
const std::string text = from_hex("41 EA B0 80 C3 A9 42 E3 80 80 43 44 C2 A1 EA B0 81 45 ED 9F BF");

TEST(Chain, ResumesAfterEverySplitAndRoomForEveryPivotSize) {
    for (std::size_t size : pivot_sizes) {
        SCOPED_TRACE("pivot " + std::to_string(size));
        const chain_under_test t(size);
        replay::expect_resumes_at_every_split(t.fn(), text, text);
        replay::expect_resumes_at_every_room(t.fn(), text, text);
    }
}

// A character boundary of text, and the failing bytes put there.
struct failure_case {
    const char *what;
    const char *bytes;
    int error;
    step_fn *second;
};
const failure_case failure_cases[] = {
    {"first step: invalid UTF-8", "C0 80", EILSEQ, ucs2be_to_utf8},
    {"first step: truncated at the end", "E1 80", EINVAL, ucs2be_to_utf8},
    {"second step refuses U+FFFF", "EF BF BF", EILSEQ, refusing_noncharacters_to_utf8},
};

TEST(Chain, ReportsEveryFailureAtTheCallersOffset) {
    std::vector<std::size_t> boundaries;
    for (std::size_t i = 0; i <= text.size(); i += utf8_length_from_lead(static_cast<unsigned char>(text[i]))) {
        boundaries.push_back(i);
        if (i == text.size()) break;
    }
    for (const failure_case &f : failure_cases) {
        for (std::size_t size : pivot_sizes) {
            for (std::size_t at : boundaries) {
                SCOPED_TRACE(std::string(f.what) + ", pivot " + std::to_string(size) + ", at " + std::to_string(at));
                const chain_under_test t(size, f.second);
                const std::string input =
                    text.substr(0, at) + from_hex(f.bytes) + (f.error == EINVAL ? "" : text.substr(at));
                const replay::outcome o = replay::convert_once(t.fn(), input, input.size() * 2);
                EXPECT_EQ(o.result, replay::failed);
                EXPECT_EQ(o.error, f.error);
                EXPECT_EQ(o.consumed, at);
                EXPECT_EQ(o.input_left_stored, input.size() - at);
                EXPECT_EQ(to_hex(o.output), to_hex(text.substr(0, at)));
            }
        }
    }
}

TEST(Chain, SuccessLeavesErrnoUntouchedThoughThePivotFilledUp) {
    const chain_under_test t(2);
    const char *in = text.data();
    std::size_t in_left = text.size();
    std::string out(text.size(), '\0');
    char *o = out.data();
    std::size_t out_left = out.size();
    errno = EDOM;
    ASSERT_EQ(convert_chain(t.c, &in, &in_left, &o, &out_left), 0u);
    EXPECT_EQ(errno, EDOM);
    EXPECT_EQ(out, text);
}

TEST(Chain, FlushAndEmptyInputTouchNothing) {
    const chain_under_test t(4);
    EXPECT_EQ(convert_chain(t.c, nullptr, nullptr, nullptr, nullptr), 0u);
    const replay::outcome empty = replay::convert_once(t.fn(), "", 0);
    EXPECT_EQ(empty.result, 0u);
    EXPECT_EQ(empty.consumed, 0u);
}

}  // namespace
