// Texts long enough for the modules' search windows: several windows of double-byte characters
// (units above U+007F for the encoder) of every kind, mixed with single-byte characters and
// runs, checked against the reference model through the real entry points, with input and
// output ending at guard pages. The window edges fall where each window has taken its searched
// characters, and where it has taken its first few and grows into a larger stack; each edge is
// checked at every output room around it, and with an ill-formed, refused or
// incomplete character at and around it. Built once with the modules' own windows
// and once with tiny ones, so that the edges come thick and fast.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <random>
#include <vector>

#include "search_window.h"
#include "support/boundary_check.hpp"
#include "support/module.hpp"
#include "support/module_cases.hpp"
#include "support/pair_data.hpp"
#include "support/thread_stack.hpp"

namespace {

using namespace hangul_test;

bool is_encoder(module_kind kind) { return kind == module_kind::encoder; }

std::size_t window_keys(module_kind kind) {
    return is_encoder(kind) ? search_window::encoder_keys : search_window::decoder_keys;
}

// The searched characters that a window takes when a text is converted in one call with room
// enough: the first few, after which it grows into a larger stack, and all it holds.
struct window_sizes {
    std::size_t first, held;
};

window_sizes windows_of(module_kind kind) {
    constexpr auto ample = std::numeric_limits<std::ptrdiff_t>::max() / 2;
    const search_window::plan plan = search_window::plan_for(window_keys(kind), ample, ample, 1);
    return {plan.first, plan.grown ? plan.grown : plan.first};
}

// A text and where its characters begin, in the input and in the output.
struct text {
    bytes input;
    std::vector<std::size_t> searched;  // input offsets of the searched characters, in order
    std::vector<std::size_t> output_at;  // output offset of each searched character
    std::size_t output_size = 0;
};

class text_maker {
  public:
    explicit text_maker(module_kind kind) : kind_(kind) {
        for (const auto &[code, unicode] : published_pairs())
            if (!is_dropped_code(code)) pairs_.emplace_back(code, unicode);
    }

    // About `searched` searched characters of every kind, with single-byte characters between
    // them, and one run of single-byte characters longer than a window can place.
    text make(std::size_t searched) {
        text t;
        for (std::size_t i = 0; i < searched; ++i) {
            if (i == searched / 2) single_bytes(t, search_window::places + 100);
            const unsigned pick = below(100);
            if (pick < 30) single_bytes(t, 1);
            else if (pick < 35) single_bytes(t, 15 + below(40));
            searched_character(t);
        }
        single_bytes(t, below(20));
        return t;
    }

    // `searched` searched characters, each after `run` single-byte characters.
    text make_sparse(std::size_t searched, std::size_t run) {
        text t;
        for (std::size_t i = 0; i < searched; ++i) {
            single_bytes(t, run);
            searched_character(t);
        }
        return t;
    }

    // The input bytes of a searched character of some kind: from the table, user-defined, or
    // one that maps to the substitute.
    bytes any_searched() {
        const unsigned pick = below(100);
        if (is_encoder(kind_)) {
            std::uint32_t u;
            if (pick < 85) u = pairs_[below(pairs_.size())].second;
            else if (pick < 92) u = 0xF700 + below(188);          // user-defined
            else if (pick < 96) u = 0x80 + below(0x21);           // no counterpart
            else u = pick < 98 ? 0xF7BC + below(0x144) : 0xFFFD;  // past the user-defined rows
            return unit(u);
        }
        if (pick < 85) {
            const std::uint16_t code = pairs_[below(pairs_.size())].first;
            return {static_cast<std::uint8_t>(code >> 8), static_cast<std::uint8_t>(code)};
        }
        if (pick < 92) return {static_cast<std::uint8_t>(pick & 1 ? 0xC9 : 0xFE), static_cast<std::uint8_t>(0xA1 + below(94))};
        if (pick < 96) return {0xA2, 0xE6};  // well-formed, not in the table
        return {static_cast<std::uint8_t>(pick & 1 ? 0x80 : 0xFF), 0xA1};
    }

    // A character that stops the call: ill-formed or refused.
    bytes bad() const { return is_encoder(kind_) ? unit(0xD800) : bytes{0xC7, 0x41}; }

    std::size_t output_of(const bytes &character) const {
        if (!is_encoder(kind_)) return 2;
        return encoded_unit(std::uint32_t{character[0]} << 8 | character[1])->size();
    }

  private:
    static bytes unit(std::uint32_t u) { return {static_cast<std::uint8_t>(u >> 8), static_cast<std::uint8_t>(u)}; }

    void single_bytes(text &t, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const auto c = static_cast<std::uint8_t>(below(0x80));
            const bytes b = is_encoder(kind_) ? unit(c) : bytes{c};
            t.input.insert(t.input.end(), b.begin(), b.end());
            t.output_size += is_encoder(kind_) ? 1 : 2;
        }
    }

    void searched_character(text &t) {
        const bytes b = any_searched();
        t.searched.push_back(t.input.size());
        t.output_at.push_back(t.output_size);
        t.input.insert(t.input.end(), b.begin(), b.end());
        t.output_size += output_of(b);
    }

    unsigned below(std::size_t n) { return static_cast<unsigned>(std::uniform_int_distribution<std::size_t>(0, n - 1)(random_)); }

    module_kind kind_;
    std::vector<std::pair<std::uint16_t, std::uint32_t>> pairs_;
    std::mt19937_64 random_{949};
};

constexpr std::ptrdiff_t near = 3;  // characters or bytes on either side of an edge

// Where the edges fall when the text is converted in one call with room enough. Only those with
// `near` searched characters on either side.
std::vector<std::size_t> window_edges(window_sizes w, const text &t) {
    std::vector<std::size_t> edges;
    for (std::size_t start = 0; start + near < t.searched.size(); start += w.held)
        for (const std::size_t k : {start + w.first, start + w.held})
            if (k >= near && k + near < t.searched.size()) edges.push_back(k);
    return edges;
}

// Single-byte characters before each searched one in a sparse text, as in markup with a few
// Korean words: a decoder's window reaches the units that 16-bit places can name before it is
// half full, widens its places and then holds half as many keys.
constexpr std::size_t sparse_run = 40;

window_sizes sparse_windows(module_kind kind) {
    const window_sizes w = windows_of(kind);
    if (is_encoder(kind)) return w;
    const auto held = [](std::size_t keys) {
        return search_window::places / (sparse_run + 1) <= keys / 2 ? keys / 2 : keys;
    };
    return {held(w.first), held(w.held)};
}

// Three and a half windows, and at least a few dozen searched characters.
constexpr std::size_t searched_characters = std::max<std::size_t>(7 * search_window::most_keys / 2, 40);

class windows_against_the_model : public testing::TestWithParam<module_case> {
  protected:
    void SetUp() override {
        t = maker.make(searched_characters);
        checker.emplace(handle.call(), GetParam().kind, t.input.size(), 2 * t.input.size());
    }

    bool check(const bytes &input, std::size_t room) { return checker->check_room(input.data(), input.size(), room); }
    std::vector<std::size_t> edges() const { return window_edges(windows_of(GetParam().kind), t); }

    // The room around `at` output bytes, clamped to what a call can use.
    static bool check_rooms_around(boundary_checker &c, const bytes &input, std::size_t at) {
        for (std::ptrdiff_t d = -near; d <= near; ++d) {
            const std::ptrdiff_t room = static_cast<std::ptrdiff_t>(at) + d;
            if (room >= 0 && !c.check_room(input.data(), input.size(), static_cast<std::size_t>(room))) return false;
        }
        return true;
    }
    bool check_rooms_around(const bytes &input, std::size_t at) { return check_rooms_around(*checker, input, at); }

    const std::size_t keys = window_keys(GetParam().kind);
    module mod{GetParam().path};
    open_handle handle{mod};
    text_maker maker{GetParam().kind};
    text t;
    std::optional<boundary_checker> checker;
};

TEST_P(windows_against_the_model, a_whole_text_at_every_room_around_each_window_edge) {
    ASSERT_TRUE(check(t.input, 2 * t.input.size()));
    for (std::size_t room = 0; room <= 8; ++room) ASSERT_TRUE(check(t.input, room));
    for (const std::size_t edge : edges()) ASSERT_TRUE(check_rooms_around(t.input, t.output_at[edge]));
    ASSERT_TRUE(check_rooms_around(t.input, t.output_size));
}

TEST_P(windows_against_the_model, a_sparse_text_at_every_room_around_each_window_edge) {
    const window_sizes windows = sparse_windows(GetParam().kind);
    const text sparse = maker.make_sparse(7 * windows.held / 2, sparse_run);
    boundary_checker sparse_checker(handle.call(), GetParam().kind, sparse.input.size(), 2 * sparse.input.size());
    const bytes &input = sparse.input;
    ASSERT_TRUE(sparse_checker.check_room(input.data(), input.size(), 2 * input.size()));
    for (const std::size_t edge : window_edges(windows, sparse))
        ASSERT_TRUE(check_rooms_around(sparse_checker, input, sparse.output_at[edge]));
}

TEST_P(windows_against_the_model, a_bad_character_at_and_around_each_window_edge) {
    const bytes bad = maker.bad();
    for (const std::size_t edge : edges()) {
        for (std::ptrdiff_t d = -near; d <= near; ++d) {
            const std::size_t k = edge + static_cast<std::size_t>(d);
            const std::size_t at = t.searched[k];
            bytes input(t.input);
            std::copy(bad.begin(), bad.end(), input.begin() + static_cast<std::ptrdiff_t>(at));
            ASSERT_TRUE(check(input, 2 * input.size()));
            ASSERT_TRUE(check_rooms_around(input, t.output_at[k]));
        }
    }
}

TEST_P(windows_against_the_model, a_text_ending_inside_a_character_at_and_around_each_window_edge) {
    for (const std::size_t edge : edges()) {
        for (std::ptrdiff_t d = -near; d <= near; ++d) {
            const std::size_t k = edge + static_cast<std::size_t>(d);
            const bytes input(t.input.begin(), t.input.begin() + static_cast<std::ptrdiff_t>(t.searched[k] + 1));
            ASSERT_TRUE(check(input, 2 * input.size()));
            ASSERT_TRUE(check_rooms_around(input, t.output_at[k]));
        }
    }
}

// Calls fed in pieces that end anywhere: each call starts its windows afresh where the last
// one stopped.
TEST_P(windows_against_the_model, a_text_fed_in_uneven_pieces_gives_what_one_call_gives) {
    const outcome whole = handle.run(t.input, 2 * t.input.size());
    ASSERT_EQ(whole.error, 0);
    std::mt19937 random(949);
    bytes output;
    std::size_t at = 0;
    while (at < t.input.size()) {
        const std::size_t piece = std::min<std::size_t>(t.input.size() - at, 1 + random() % (4 * keys));
        const std::size_t room = 1 + random() % (4 * keys);
        const bytes input(t.input.begin() + static_cast<std::ptrdiff_t>(at),
                          t.input.begin() + static_cast<std::ptrdiff_t>(at + piece));
        const outcome part = handle.run(input, room);
        ASSERT_TRUE(part.error == 0 || part.error == EINVAL || part.error == E2BIG) << part;
        output.insert(output.end(), part.written.begin(), part.written.end());
        at += part.consumed;
    }
    EXPECT_EQ(output, whole.written);
}

INSTANTIATE_TEST_SUITE_P(, windows_against_the_model, testing::ValuesIn(every_module),
                         [](const auto &instance) { return std::string(instance.param.name); });

// The modules run on the threads of any program, some with small stacks (coroutines, tuned
// thread pools). The stack a call takes grows with the call: a call of N input bytes of nothing
// but searched characters (the most keys a call can have) takes at most what its keys need
// beside a small frame, and no call takes more than the largest windows need. The bounds are
// the README's; an unoptimised build's frames take a little more.
#ifdef __OPTIMIZE__
constexpr std::size_t frame_slack = 0;
#else
constexpr std::size_t frame_slack = 1024;
#endif
constexpr std::size_t short_call_stack = 1024;              // a call too short for a window
constexpr std::size_t frame_stack = 4096 + frame_slack;     // a call with windows, beside its keys
constexpr std::size_t most_stack = 51 * 1024;               // any call
std::size_t stack_per_input_byte(module_kind kind) { return is_encoder(kind) ? 3 : 2; }

class stack_of_a_call : public testing::TestWithParam<module_case> {
  protected:
    // `size` bytes of searched characters, all different, in text order.
    bytes searched_text(std::size_t size) const {
        bytes text;
        for (std::size_t i = 0; text.size() + 2 <= size; ++i) {
            const auto &[code, unicode] = pairs[i % pairs.size()];
            const std::uint32_t v = is_encoder(GetParam().kind) ? unicode : code;
            text.insert(text.end(), {static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)});
        }
        return text;
    }

    // Converts text in one call of the entry point with room enough, on `stack_size` bytes of
    // stack or on a painted stack (stack_size 0), and checks the output against the model;
    // returns the stack the call took.
    std::size_t convert_on_a_thread(const bytes &text, std::size_t stack_size = 0) const {
        const outcome expected = expected_call(GetParam().kind, text, 2 * text.size());
        bytes output(2 * text.size());
        std::size_t result = 0, out_left = output.size();
        const auto work = [&] {
            const char *in = reinterpret_cast<const char *>(text.data());
            char *out = reinterpret_cast<char *>(output.data());
            std::size_t in_left = text.size();
            result = mod.iconv(handle.get(), &in, &in_left, &out, &out_left);
        };
        std::size_t taken = 0;
        if (stack_size) run_on_a_stack_of(stack_size, work);
        else taken = stack_taken_by(work);
        output.resize(output.size() - out_left);
        EXPECT_EQ(result, expected.result);
        EXPECT_EQ(output, expected.written);
        return taken;
    }

    const std::vector<std::pair<std::uint16_t, std::uint32_t>> pairs{published_pairs().begin(), published_pairs().end()};
    module mod{GetParam().path};
    open_handle handle{mod};
};

TEST_P(stack_of_a_call, grows_with_the_call_and_never_passes_the_largest_windows) {
    if (sanitized_frames) GTEST_SKIP() << "sanitizers enlarge every frame, so the stack bounds do not hold";
    for (const std::size_t size : {2, 64, 127, 128, 130, 256, 1000, 4096, 16384, 65536, 1 << 20}) {
        const std::size_t taken = convert_on_a_thread(searched_text(size));
        const std::size_t bound = size < search_window::min_input
                                      ? short_call_stack
                                      : frame_stack + stack_per_input_byte(GetParam().kind) * size;
        EXPECT_LE(taken, bound) << size << " bytes";
        EXPECT_LE(taken, most_stack) << size << " bytes";
    }
}

TEST_P(stack_of_a_call, a_short_text_converts_on_16_kib) {
    if (sanitized_frames) GTEST_SKIP() << "sanitizers enlarge every frame: a call of 1 KiB takes more than 16 KiB";
    convert_on_a_thread(searched_text(1000), 16 * 1024);
}

TEST_P(stack_of_a_call, a_long_text_converts_on_64_kib) {
    text_maker maker(GetParam().kind);
    convert_on_a_thread(maker.make(searched_characters).input, 64 * 1024);
}

INSTANTIATE_TEST_SUITE_P(, stack_of_a_call, testing::ValuesIn(every_module),
                         [](const auto &instance) { return std::string(instance.param.name); });

}  // namespace
