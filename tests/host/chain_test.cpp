// The two-step chain: whatever the pivot size, a failure is reported at the caller's input
// offset of the failing character, with the output of everything before it written, and a
// conversion resumes after EINVAL and E2BIG. The steps here are the host's own UTF-8 steps, so
// UTF-8 -> UCS-2BE -> UTF-8 gives back its input when that is valid and within the BMP.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "chain.hpp"
#include "support/conversion.hpp"
#include "utf8.hpp"

namespace {

using namespace hangul_iconv_host;
using hangul_test::bytes;
using hangul_test::convert_once;
using hangul_test::stop;

constexpr std::size_t failed = static_cast<std::size_t>(-1);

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
    if (result != failed) errno = EILSEQ;
    return failed;
}

const form_step utf8_source(*form_of(encoding::utf8));

struct chain_under_test {
    std::vector<char> pivot;
    chain c;
    explicit chain_under_test(std::size_t pivot_size, step_fn *second = ucs2be_to_utf8)
        : pivot(pivot_size),
          c{{utf8_to_ucs2be, nullptr}, {second, nullptr}, &utf8_source, 3, nullptr, pivot.data(), pivot.size()} {}
    hangul_test::iconv_call call() const {
        return [this](const char **in, std::size_t *il, char **out, std::size_t *ol) {
            return convert_chain(c, in, il, out, ol);
        };
    }
};

const std::size_t pivot_sizes[] = {2, 3, 4, 6, 8192};

// One- to three-byte characters in an irregular order, so that the pivot rounds end after
// characters of every length.
const bytes text = {0x41, 0xEA, 0xB0, 0x80, 0xC3, 0xA9, 0x42, 0xE3, 0x80, 0x80, 0x43,
                    0x44, 0xC2, 0xA1, 0xEA, 0xB0, 0x81, 0x45, 0xED, 0x9F, 0xBF};

TEST(chain, resumes_after_every_split_and_room_for_every_pivot_size) {
    for (std::size_t size : pivot_sizes) {
        SCOPED_TRACE("pivot " + std::to_string(size));
        const chain_under_test t(size);
        hangul_test::expect_replays(t.call(), text, text);
    }
}

// Failing bytes put at a character boundary of text.
struct failure_case {
    const char *what;
    bytes input;
    int error;
    step_fn *second;
};
const failure_case failure_cases[] = {
    {"first step: invalid UTF-8", {0xC0, 0x80}, EILSEQ, ucs2be_to_utf8},
    {"first step: truncated at the end", {0xE1, 0x80}, EINVAL, ucs2be_to_utf8},
    {"second step refuses U+FFFF", {0xEF, 0xBF, 0xBF}, EILSEQ, refusing_noncharacters_to_utf8},
};

TEST(chain, reports_every_failure_at_the_callers_offset) {
    std::vector<std::size_t> boundaries = {0};
    while (boundaries.back() < text.size()) boundaries.push_back(boundaries.back() + utf8_length_from_lead(text[boundaries.back()]));
    for (const failure_case &f : failure_cases) {
        for (std::size_t size : pivot_sizes) {
            for (std::size_t at : boundaries) {
                SCOPED_TRACE(std::string(f.what) + ", pivot " + std::to_string(size) + ", at " + std::to_string(at));
                const chain_under_test t(size, f.second);
                const auto cut = text.begin() + static_cast<std::ptrdiff_t>(at);
                bytes input(text.begin(), cut);
                input.insert(input.end(), f.input.begin(), f.input.end());
                if (f.error != EINVAL) input.insert(input.end(), cut, text.end());
                const std::size_t room = input.size() * 2;
                EXPECT_EQ(convert_once(t.call(), input, room), stop(f.error, at, input, bytes(text.begin(), cut), room));
            }
        }
    }
}

TEST(chain, empty_input_touches_nothing) {
    const chain_under_test t(4);
    EXPECT_EQ(convert_once(t.call(), {}, 0), hangul_test::success({}, {}, 0));
}

}  // namespace
