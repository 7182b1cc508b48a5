// Texts long enough for the modules' search windows: several windows of double-byte characters
// (units above U+007F for the encoder) of every kind, mixed with single-byte characters and
// runs, checked against the reference model through the real entry points, with input and
// output ending at guard pages. The window edges fall every `window_keys` searched characters;
// each edge is checked at every output room around it, and with an ill-formed, refused or
// incomplete character at and around it. Built once with the modules' own windows
// and once with tiny ones, so that the edges come thick and fast.

#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <random>
#include <vector>

#include "search_window.h"
#include "support/boundary_check.hpp"
#include "support/module.hpp"
#include "support/module_cases.hpp"
#include "support/pair_data.hpp"

namespace {

using namespace hangul_test;

bool is_encoder(module_kind kind) { return kind == module_kind::encoder; }

std::size_t window_keys(module_kind kind) {
    return is_encoder(kind) ? search_window::encoder_keys : search_window::decoder_keys;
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

// Where the edges fall when the text is converted in one call with room enough: every `keys`
// searched characters. Only those with `near` searched characters on either side.
std::vector<std::size_t> window_edges(std::size_t keys, const text &t) {
    std::vector<std::size_t> edges;
    for (std::size_t k = keys; k + near < t.searched.size(); k += keys) edges.push_back(k);
    return edges;
}

// Single-byte characters before each searched one in a sparse text, as in markup with a few
// Korean words: a decoder's window reaches the units that 16-bit places can name before it is
// half full, widens its places and then holds half as many keys.
constexpr std::size_t sparse_run = 40;

std::size_t sparse_window_keys(module_kind kind) {
    if (is_encoder(kind)) return search_window::encoder_keys;
    const bool widens = search_window::places / (sparse_run + 1) <= search_window::decoder_keys / 2;
    return widens ? search_window::decoder_keys / 2 : search_window::decoder_keys;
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
    std::vector<std::size_t> edges() const { return window_edges(keys, t); }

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
    const std::size_t sparse_keys = sparse_window_keys(GetParam().kind);
    const text sparse = maker.make_sparse(7 * sparse_keys / 2, sparse_run);
    boundary_checker sparse_checker(handle.call(), GetParam().kind, sparse.input.size(), 2 * sparse.input.size());
    const bytes &input = sparse.input;
    ASSERT_TRUE(sparse_checker.check_room(input.data(), input.size(), 2 * input.size()));
    for (const std::size_t edge : window_edges(sparse_keys, sparse))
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

// The modules run on the threads of any program, some with small stacks: a call with full
// windows fits in 64 KiB of stack (a guard page below it turns an overflow into a crash).
// Sanitizers enlarge every frame, so their builds do not take part.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define HANGUL_SANITIZED_FRAMES 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define HANGUL_SANITIZED_FRAMES 1
#endif
#endif

class windows_on_a_small_stack : public testing::TestWithParam<module_case> {};

TEST_P(windows_on_a_small_stack, a_long_text_converts_on_a_thread_with_64_kib_of_stack) {
#ifdef HANGUL_SANITIZED_FRAMES
    GTEST_SKIP() << "sanitizers enlarge the frames";
#endif
    const module mod(GetParam().path);
    const open_handle handle(mod);
    text_maker maker(GetParam().kind);
    const text t = maker.make(searched_characters);
    const outcome expected = expected_call(GetParam().kind, t.input, 2 * t.input.size());

    struct call {
        const module *mod;
        void *handle;
        const bytes *input;
        bytes output;
        std::size_t result, in_left, out_left;
    } c{&mod, handle.get(), &t.input, bytes(2 * t.input.size()), 0, 0, 0};
    const auto run = [](void *arg) -> void * {
        auto &self = *static_cast<call *>(arg);
        const char *in = reinterpret_cast<const char *>(self.input->data());
        char *out = reinterpret_cast<char *>(self.output.data());
        self.in_left = self.input->size();
        self.out_left = self.output.size();
        self.result = self.mod->iconv(self.handle, &in, &self.in_left, &out, &self.out_left);
        return nullptr;
    };
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 64 * 1024), 0);
    pthread_t thread;
    ASSERT_EQ(pthread_create(&thread, &attributes, run, &c), 0);
    ASSERT_EQ(pthread_join(thread, nullptr), 0);
    pthread_attr_destroy(&attributes);
    ASSERT_EQ(c.result, expected.result);
    EXPECT_EQ(c.in_left, 0u);
    c.output.resize(c.output.size() - c.out_left);
    EXPECT_EQ(c.output, expected.written);
}

INSTANTIATE_TEST_SUITE_P(, windows_on_a_small_stack, testing::ValuesIn(every_module),
                         [](const auto &instance) { return std::string(instance.param.name); });

}  // namespace
