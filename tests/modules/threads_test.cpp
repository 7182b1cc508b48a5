// Many threads converting at once: 16 threads, each with its own handles of all three modules,
// convert the same texts in random splits at the same time and must get byte for byte what one
// thread gets in one call; and 16 threads open, use and close the host's routes by name at the
// same time, the first opens loading the modules while the others wait for them. Built with
// ThreadSanitizer (the tsan preset) this also shows that nothing writable is shared without a
// lock.

#include <gtest/gtest.h>

#include <latch>
#include <random>
#include <thread>

#include "support/host.hpp"
#include "support/model.hpp"
#include "support/module.hpp"
#include "support/streaming.hpp"

namespace {

using namespace hangul_test;

constexpr unsigned thread_count = 16;
constexpr unsigned rounds_per_thread = 8;
constexpr std::size_t characters_per_text = 20000;

// Code page 949 text of every kind of character: single bytes, table pairs, user-defined and
// unmapped well-formed pairs, drawn at random from all well-formed characters.
bytes random_cp949(std::mt19937 &random) {
    bytes text;
    while (text.size() < 2 * characters_per_text) {
        const unsigned lead = random() & 0xFF, trail = random() & 0xFF;
        if (lead < 0x80) text.push_back(static_cast<std::uint8_t>(lead));
        else if (decoded_unit(lead, trail)) text.insert(text.end(), {static_cast<std::uint8_t>(lead), static_cast<std::uint8_t>(trail)});
    }
    return text;
}

// UCS-2BE text of every unit that the encoder accepts.
bytes random_ucs2(std::mt19937 &random) {
    bytes text;
    while (text.size() < 2 * characters_per_text) {
        const std::uint32_t unit = random() & 0xFFFF;
        if (encoded_unit(unit)) text.insert(text.end(), {static_cast<std::uint8_t>(unit >> 8), static_cast<std::uint8_t>(unit)});
    }
    return text;
}

// A text that stops the conversion part way: the bad bytes spliced into its middle.
bytes with_error_inside(bytes text, const bytes &bad) {
    text.insert(text.begin() + static_cast<std::ptrdiff_t>(text.size() / 2 & ~std::size_t{1}), bad.begin(), bad.end());
    return text;
}

// Pieces from one byte to a few hundred, so that calls stop inside characters and for want of
// room all the time.
std::vector<std::size_t> random_chunks(std::mt19937 &splits) {
    std::vector<std::size_t> chunks(7);
    for (auto &c : chunks) c = splits() % (1u << (splits() % 9));
    return chunks;
}

struct job {
    const module *mod;
    bytes text;
    streamed expected;  // what one thread gets in one call
};

TEST(threads, sixteen_threads_in_random_splits_match_one_thread) {
    const module encoder(HANGUL_ENCODER), little(HANGUL_DECODER_LITTLE), big(HANGUL_DECODER_BIG);
    std::mt19937 random(949);
    const bytes cp949 = random_cp949(random), ucs2 = random_ucs2(random);
    std::vector<job> jobs = {
        {&little, cp949, {}},
        {&big, cp949, {}},
        {&encoder, ucs2, {}},
        {&little, with_error_inside(cp949, {0xC7, 0x41}), {}},
        {&big, with_error_inside(cp949, {0x81, 0xFF}), {}},
        {&encoder, with_error_inside(ucs2, {0xD8, 0x00}), {}},
    };
    for (job &j : jobs) {
        const open_handle handle(*j.mod);
        j.expected = as_streamed(call_on_heap_copies(handle.call(), j.text, 2 * j.text.size()));
    }

    std::vector<std::size_t> mismatches(thread_count);
    std::latch start(thread_count);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            const open_handle handles[] = {open_handle(encoder), open_handle(little), open_handle(big)};
            const auto handle_of = [&](const module *m) -> const open_handle & {
                return handles[m == &encoder ? 0 : m == &little ? 1 : 2];
            };
            std::mt19937 splits(t);
            start.arrive_and_wait();
            for (unsigned round = 0; round < rounds_per_thread; ++round) {
                for (const job &j : jobs) {
                    mismatches[t] += convert_in_chunks(handle_of(j.mod).call(), j.text, random_chunks(splits)) != j.expected;
                }
            }
        });
    }
    for (auto &t : threads) t.join();
    for (unsigned t = 0; t < thread_count; ++t) EXPECT_EQ(mismatches[t], 0u) << "thread " << t;
}

TEST(threads, sixteen_threads_open_convert_and_close_host_routes_at_once) {
    struct route {
        const char *to, *from;
        bytes text;
        streamed expected;
    };
    std::mt19937 random(1949);
    std::vector<route> routes = {
        {"UTF-8", "CP949", random_cp949(random), {}},
        {"UCS-2LE", "CP949", random_cp949(random), {}},
        {"CP949", "UCS-2BE", random_ucs2(random), {}},
    };
    {
        // The way back from UTF-8 takes the first route's output.
        const host_conversion to_utf8(routes[0].to, routes[0].from);
        routes.push_back({"CP949", "UTF-8", call_on_heap_copies(to_utf8.call(), routes[0].text, 2 * routes[0].text.size()).written, {}});
    }
    for (route &r : routes) {
        const host_conversion c(r.to, r.from);
        r.expected = as_streamed(call_on_heap_copies(c.call(), r.text, 2 * r.text.size()));
    }

    std::vector<std::size_t> mismatches(thread_count);
    std::latch start(thread_count);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            std::mt19937 splits(t);
            start.arrive_and_wait();
            for (unsigned round = 0; round < rounds_per_thread; ++round)
                for (const route &r : routes) {
                    const host_conversion c(r.to, r.from);  // the first open of a route loads its module
                    mismatches[t] += convert_in_chunks(c.call(), r.text, random_chunks(splits)) != r.expected;
                }
        });
    }
    for (auto &t : threads) t.join();
    for (unsigned t = 0; t < thread_count; ++t) EXPECT_EQ(mismatches[t], 0u) << "thread " << t;
}

}  // namespace
