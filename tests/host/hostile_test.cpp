// The host library as hostile and unlucky callers of iconv(3) use it: every route and policy fed
// in pieces through rooms too small, with the stops handled by hangul_iconv_unconvertible and
// hangul_iconv_skip_invalid; resets, split byte-order marks and split surrogate pairs against
// the C library's iconv(3); suffix spellings; sizes at the edge of the address space and null
// pointers in every argument; threads that each convert with handles of their own; and threads
// with small stacks.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "hangul_iconv.h"
#include "support/call_result.hpp"
#include "support/outcome.hpp"
#include "support/thread_stack.hpp"

namespace {

using hangul_test::bytes;
using hangul_test::call_result;
using hangul_test::hex;

constexpr std::size_t failed = HANGUL_ICONV_FAILED_SIZE;
const auto failed_handle = HANGUL_ICONV_FAILED_HANDLE;
const char *const policies[] = {"", "//TRANSLIT", "//IGNORE", "//TRANSLIT//IGNORE"};

bytes cat(std::initializer_list<bytes> parts) {
    bytes all;
    for (const bytes &p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The text in another Unicode form, as the C library writes it.
bytes from_utf8(const char *to, const bytes &utf8) {
    const iconv_t cd = iconv_open(to, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        ADD_FAILURE() << "iconv_open " << to;
        return {};
    }
    bytes in = utf8, out(4 * utf8.size() + 8);
    char *i = reinterpret_cast<char *>(in.data()), *o = reinterpret_cast<char *>(out.data());
    std::size_t il = in.size(), ol = out.size();
    EXPECT_NE(iconv(cd, &i, &il, &o, &ol), failed) << to;
    iconv_close(cd);
    out.resize(out.size() - ol);
    return out;
}

// What a whole text fed through a handle came to: every byte written, and each stop with its
// offset, what hangul_iconv_unconvertible said there and the code it gave.
struct ending {
    struct stop {
        int error;
        std::size_t offset;
        int kind = -1;
        unsigned long code = 0;
        bool operator==(const stop &) const = default;
    };
    bytes output;
    std::vector<stop> stops;
    bool operator==(const ending &) const = default;
};

std::ostream &operator<<(std::ostream &os, const ending &e) {
    os << "[" << hex(e.output) << "]";
    for (const ending::stop &s : e.stops) os << " " << std::strerror(s.error) << "@" << s.offset << "/" << s.kind << "/" << s.code;
    return os;
}

// Feeds text as a streaming caller does: the input grows by `piece` bytes after EINVAL or a call
// that converted all it was given, every call gets `room` bytes of output, and after EILSEQ
// short of the input's end the character is classified and skipped. A final EILSEQ at the end
// (//IGNORE's report) is noted once, without its offset, since it comes with whichever call
// reaches an end.
ending feed(hangul_iconv_t cd, const bytes &text, std::size_t room, std::size_t piece) {
    ending e;
    bool ignored_anything = false;
    std::size_t at = 0, given = 0;
    bytes out(room);
    for (int calls = 0; calls < 100000; ++calls) {
        given = std::min(text.size(), std::max(given, at) + piece);
        char *in = reinterpret_cast<char *>(const_cast<std::uint8_t *>(text.data())) + at;
        char *cursor = reinterpret_cast<char *>(out.data());
        std::size_t in_left = given - at, out_left = room;
        const bool stopped = hangul_iconv(cd, &in, &in_left, &cursor, &out_left) == failed;
        const int error = stopped ? errno : 0;
        e.output.insert(e.output.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(room - out_left));
        at = given - in_left;
        if (error == EILSEQ && in_left == 0) {
            ignored_anything = true;
        } else if (error == EILSEQ) {
            ending::stop s{error, at};
            s.kind = hangul_iconv_unconvertible(cd, in, in_left, &s.code);
            if (s.kind != HANGUL_ICONV_NO_COUNTERPART && s.kind != HANGUL_ICONV_CONVERTIBLE) s.code = 0;
            e.stops.push_back(s);
            at += hangul_iconv_skip_invalid(cd, &in, &in_left);
            continue;
        } else if (error == EINVAL && given == text.size()) {
            e.stops.push_back({error, at, hangul_iconv_unconvertible(cd, in, in_left, nullptr)});
            break;
        } else if (error != 0 && error != E2BIG && error != EINVAL) {
            e.stops.push_back({error, at});
            break;
        }
        if (error == 0 && given == text.size()) break;
    }
    if (ignored_anything) e.stops.push_back({EILSEQ, text.size()});
    return e;
}

// A mixed text for the source of a route: characters of one and two bytes, a '?' of its own,
// a character that code page 949 lacks, one beyond U+FFFF, U+FFFF and U+FFFD (which the encoder
// refuses or lacks), invalid input, and, with cut_at_end, a character cut off at the end.
bytes mixed_text(const char *from, bool cut_at_end) {
    if (std::strcmp(from, "CP949") == 0)
        return cat({{0x41, 0xB0, 0xA1, 0xA5, 0xAB, 0xC7, 0x41, 0x3F, 0xA2, 0xE6, 0xB0, 0xA1, 0x80, 0x41, 0xFF, 0xFF, 0x42},
                    cut_at_end ? bytes{0xB0} : bytes{}});
    const bool ucs2 = std::strstr(from, "UCS-2") != nullptr;
    const bytes utf8 = cat({{0x41, 0xEA, 0xB0, 0x80, 0x3F, 0xE4, 0xBB, 0xAC},
                            ucs2 ? bytes{} : bytes{0xF0, 0x9F, 0x98, 0x80},
                            {0xEF, 0xBF, 0xBF, 0xE9, 0x9F, 0x93, 0xEF, 0xBF, 0xBD, 0x42}});
    const bytes text = from_utf8(from, utf8);
    const std::string name = from;
    // Invalid input in the form, then the text again, then the first half of a character.
    const bool wide = name.find("32") != std::string::npos;
    const bool big = name.find("BE") != std::string::npos || wide;  // glibc writes UTF-32 big-endian
    const bytes invalid = name == "UTF-8" ? bytes{0xE4, 0xBB} : wide ? bytes{0x00, 0x00, 0xD8, 0x00}
                          : big ? bytes{0xDC, 0x00} : bytes{0x00, 0xDC};
    const std::size_t mark = name == "UTF-16" ? 2 : name == "UTF-32" ? 4 : 0;
    const bytes cut = name == "UTF-8" ? bytes{0xEA, 0xB0} : wide ? bytes{0x00, 0x00} : bytes{0xAC};
    return cat({text, invalid, bytes(text.begin() + static_cast<std::ptrdiff_t>(mark), text.end()), cut_at_end ? cut : bytes{}});
}

TEST(hostile_streams, every_route_and_policy_ends_alike_at_every_room_and_piece_size) {
    const char *from = nullptr, *to = nullptr;
    for (std::size_t pair = 0; hangul_iconv_pair(pair, &from, &to) == 0; ++pair) {
        for (const char *policy : policies) {
            // Under //IGNORE a call that ends on a cut character does not report what it left out,
            // so whether the report comes would depend on the pieces.
            const bytes text = mixed_text(from, std::strstr(policy, "IGNORE") == nullptr);
            const std::string target = std::string(to) + policy;
            const hangul_iconv_t cd = hangul_iconv_open(target.c_str(), from);
            ASSERT_NE(cd, failed_handle) << hangul_iconv_last_error();
            const ending whole = feed(cd, text, 4 * text.size() + 8, text.size());
            EXPECT_FALSE(whole.stops.empty()) << from << " -> " << target;
            // Four bytes hold any character and any mark, so every room from there goes on.
            for (std::size_t room = 4; room <= 13; ++room) {
                for (const std::size_t piece : {1, 2, 3, 5, 64}) {
                    hangul_iconv(cd, nullptr, nullptr, nullptr, nullptr);
                    SCOPED_TRACE(std::string(from) + " -> " + target + ", room " + std::to_string(room) + ", pieces of " +
                                 std::to_string(piece));
                    EXPECT_EQ(feed(cd, text, room, piece), whole);
                }
            }
            hangul_iconv_close(cd);
        }
    }
}

// One step of a sequence of calls: a conversion of `text` (a reset when reset is set, with the
// output buffer or without) into `room` bytes.
struct step {
    bytes text;
    std::size_t room = 16;
    enum { convert, reset_with_output, reset } kind = convert;
};

template <class Fn>
std::vector<call_result> run_steps(Fn fn, const std::vector<step> &steps) {
    std::vector<call_result> results;
    for (const step &s : steps) {
        bytes in = s.text, out(s.room + 1);  // never a null buffer, which glibc asserts on
        char *i = reinterpret_cast<char *>(in.data()), *o = reinterpret_cast<char *>(out.data());
        std::size_t il = in.size(), ol = s.room;
        errno = 0;
        const std::size_t r = s.kind == step::convert             ? fn(&i, &il, &o, &ol)
                              : s.kind == step::reset_with_output ? fn(nullptr, nullptr, &o, &ol)
                                                                  : fn(nullptr, nullptr, nullptr, nullptr);
        results.push_back({r, r == failed ? errno : 0, in.size() - il, bytes(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(s.room - ol))});
    }
    return results;
}

TEST(hostile_streams, resets_split_marks_and_split_surrogate_pairs_match_the_c_library) {
    const bytes ga = {0xB0, 0xA1};
    struct sequence {
        const char *to, *from;
        std::vector<step> steps;
    };
    const sequence sequences[] = {
        // Writing a mark: room for the mark alone, then a reset of either kind, before and after text.
        {"UTF-16", "CP949", {{ga, 2}, {{}, 16, step::reset_with_output}, {ga}}},
        {"UTF-32", "CP949", {{ga, 4}, {{}, 16, step::reset}, {ga}}},
        {"UTF-16", "CP949", {{{}, 16, step::reset_with_output}, {ga}, {{}, 0, step::reset_with_output}, {ga}}},
        {"UTF-32", "CP949", {{{}, 16, step::reset}, {{}}, {ga, 3}, {ga}}},
        {"UTF-8", "CP949", {{ga, 2}, {{}, 16, step::reset_with_output}, {ga, 3}}},
        // Reading a mark split across calls, a mark alone, a mark after a reset, and resets mid-text.
        {"CP949", "UTF-16", {{{0xFE}}, {{0xFE, 0xFF, 0xAC}}, {{0xAC, 0x00}}}},
        {"CP949", "UTF-32", {{{0x00, 0x00, 0xFE}}, {{0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00}}, {{0x00, 0x00, 0xAC, 0x00}}}},
        {"CP949", "UTF-16", {{{0xFF, 0xFE}}, {{0x41, 0x00}}, {{}, 16, step::reset}, {{0xFF, 0xFE, 0x42, 0x00}}}},
        {"CP949", "UTF-16", {{{0xFE, 0xFF}}, {{}, 16, step::reset_with_output}, {{0xAC, 0x00}}}},
        {"CP949", "UTF-32", {{{0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0xAC}}, {{}, 16, step::reset}, {{0x00, 0x00, 0xFE, 0xFF}}}},
        {"CP949", "UTF-16", {{{0xFF, 0xFE, 0x41, 0x00}, 0}, {{0x41, 0x00}, 1}}},
        // Surrogate pairs split across calls, alone, and reversed.
        {"CP949", "UTF-16LE", {{{0x41, 0x00, 0x3D, 0xD8}}, {{0x3D, 0xD8, 0x00}}, {{0x3D, 0xD8, 0x00, 0xDE, 0x41, 0x00}}}},
        {"CP949", "UTF-16", {{{0xFF, 0xFE, 0x3D}}, {{0x3D, 0xD8}}, {{0x3D, 0xD8, 0x00, 0xDE}}}},
        {"CP949", "UTF-16BE", {{{0xD8, 0x3D, 0x00, 0x41}}, {{0xDE, 0x00, 0xD8, 0x3D}}}},
        {"CP949//TRANSLIT", "UTF-16LE", {{{0x3D, 0xD8}}, {{0x3D, 0xD8, 0x00, 0xDE, 0x41, 0x00}, 1}}},
        {"CP949//TRANSLIT", "UTF-16BE", {{{0xD8, 0x3D, 0xDE, 0x00, 0xD8, 0x3D, 0xDE, 0x00}, 1}, {{0xD8, 0x3D, 0xDE, 0x00}, 1}}},
        // Units outside Unicode and surrogates where the form has none.
        {"CP949", "UTF-32LE", {{{0x41, 0, 0, 0, 0, 0, 0x11, 0}}, {{0, 0xD8, 0, 0}}}},
        {"CP949", "UCS-2LE", {{{0x41, 0x00, 0x3D, 0xD8, 0x00, 0xDE}}}},
    };
    for (const sequence &s : sequences) {
        std::string shown;
        for (const step &st : s.steps) shown += (st.kind == step::convert ? "[" + hex(st.text) + "]" : std::string("reset")) + " ";
        SCOPED_TRACE(std::string(s.from) + " -> " + s.to + ": " + shown);
        const hangul_iconv_t ours = hangul_iconv_open(s.to, s.from);
        const iconv_t theirs = iconv_open(s.to, s.from);
        ASSERT_NE(ours, failed_handle);
        ASSERT_NE(theirs, reinterpret_cast<iconv_t>(-1));
        EXPECT_EQ(run_steps([&](char **i, std::size_t *il, char **o, std::size_t *ol) { return hangul_iconv(ours, i, il, o, ol); }, s.steps),
                  run_steps([&](char **i, std::size_t *il, char **o, std::size_t *ol) { return iconv(theirs, i, il, o, ol); }, s.steps));
        hangul_iconv_close(ours);
        iconv_close(theirs);
    }
}

// Threads that each open every route under every policy at once (the first opens load the
// modules, racing each other), convert with those handles in turn and close them, all at the
// same time, end as one thread alone does afterwards.
TEST(hostile_threads, threads_with_handles_of_their_own_convert_as_one_thread_does) {
    struct conversion {
        std::string to;
        const char *from;
        bytes text;
    };
    std::vector<conversion> conversions;
    const char *from = nullptr, *to = nullptr;
    for (std::size_t pair = 0; hangul_iconv_pair(pair, &from, &to) == 0; ++pair) {
        for (const char *policy : policies)
            conversions.push_back({std::string(to) + policy, from, mixed_text(from, std::strstr(policy, "IGNORE") == nullptr)});
    }
    constexpr unsigned thread_count = 8;
    std::latch start(thread_count);
    std::vector<std::vector<ending>> endings(thread_count, std::vector<ending>(conversions.size()));
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < thread_count; ++t) {
        threads.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int round = 0; round < 3; ++round) {
                std::vector<hangul_iconv_t> open;
                for (const conversion &c : conversions) open.push_back(hangul_iconv_open(c.to.c_str(), c.from));
                for (std::size_t i = 0; i < conversions.size(); ++i) {
                    const std::size_t k = (i * 7 + t) % conversions.size();  // each thread in its own order
                    if (open[k] != failed_handle) endings[t][k] = feed(open[k], conversions[k].text, 4 + (t + i) % 6, 1 + (t + i) % 4);
                }
                for (const hangul_iconv_t cd : open) hangul_iconv_close(cd);
            }
        });
    }
    for (std::thread &t : threads) t.join();
    for (std::size_t k = 0; k < conversions.size(); ++k) {
        const conversion &c = conversions[k];
        const hangul_iconv_t cd = hangul_iconv_open(c.to.c_str(), c.from);
        ASSERT_NE(cd, failed_handle) << hangul_iconv_last_error();
        const ending expected = feed(cd, c.text, 4 * c.text.size() + 8, c.text.size());
        hangul_iconv_close(cd);
        for (unsigned t = 0; t < thread_count; ++t) EXPECT_EQ(endings[t][k], expected) << c.from << " -> " << c.to << ", thread " << t;
    }
}

// One call through cd with room enough, on a thread of `stack_size` bytes of stack (0: this
// thread).
call_result convert_on(std::size_t stack_size, hangul_iconv_t cd, const bytes &text) {
    call_result r{0, 0, 0, bytes(4 * text.size() + 8)};
    const auto work = [&] {
        char *in = reinterpret_cast<char *>(const_cast<std::uint8_t *>(text.data()));
        char *out = reinterpret_cast<char *>(r.output.data());
        std::size_t in_left = text.size(), out_left = r.output.size();
        r.result = hangul_iconv(cd, &in, &in_left, &out, &out_left);
        r.error = r.result == failed ? errno : 0;
        r.consumed = text.size() - in_left;
        r.output.resize(r.output.size() - out_left);
    };
    if (stack_size) hangul_test::run_on_a_stack_of(stack_size, work);
    else work();
    return r;
}

// Every route converts texts under 1 KiB on a thread of 16 KiB of stack and texts of 1 MiB and
// more on 64 KiB, as it does on this thread. The handles are opened here, a fresh one for each
// call, as the marked forms keep what they read and wrote.
TEST(hostile_stacks, short_texts_convert_on_16_kib_and_long_ones_on_64_kib) {
    struct size_case {
        std::size_t groups;  // of the Korean text: 11 bytes of code page 949, 28 of UTF-32
        std::size_t stack_size;
    };
    const auto convert_once = [](std::size_t stack_size, const char *to, const char *from, const bytes &text) {
        const hangul_iconv_t cd = hangul_iconv_open(to, from);
        EXPECT_NE(cd, failed_handle) << hangul_iconv_last_error();
        const call_result r = convert_on(stack_size, cd, text);
        hangul_iconv_close(cd);
        return r;
    };
    const bytes group = {0xB0, 0xA1, 0x20, 0x61, 0xC9, 0xA1, 0x8C, 0x63, 0x20, 0xC7, 0xD1};
    for (const size_case size : {size_case{36, 16 * 1024}, size_case{100'000, 64 * 1024}}) {
        bytes code;
        for (std::size_t i = 0; i < size.groups; ++i) code.insert(code.end(), group.begin(), group.end());
        const char *from = nullptr, *to = nullptr;
        for (std::size_t pair = 0; hangul_iconv_pair(pair, &from, &to) == 0; ++pair) {
            const bytes text = std::strcmp(from, "CP949") == 0 ? code : convert_once(0, from, "CP949", code).output;
            const call_result here = convert_once(0, to, from, text);
            EXPECT_EQ(here.error, 0) << from << " -> " << to;
            EXPECT_EQ(convert_once(size.stack_size, to, from, text), here) << from << " -> " << to << ", " << text.size() << " bytes";
        }
    }
}

// Sizes at the edge of what a buffer can be: PTRDIFF_MAX bytes of room is taken on every route
// (the conversion stops where the text does); one more, or a buffer that wraps, is refused.
// A reset with any of the other pointers null touches nothing; no room and no buffer is no
// fault when nothing is written.
TEST(hostile_arguments, sizes_at_the_edge_and_null_pointers_in_every_argument) {
    const char *from = nullptr, *to = nullptr;
    for (std::size_t pair = 0; hangul_iconv_pair(pair, &from, &to) == 0; ++pair) {
        SCOPED_TRACE(std::string(from) + " -> " + to);
        const hangul_iconv_t cd = hangul_iconv_open(to, from);
        ASSERT_NE(cd, failed_handle);
        bytes text = mixed_text(from, false);
        text.resize(std::strcmp(from, "UTF-32") == 0 ? 12 : std::strstr(from, "32") ? 8 : std::strcmp(from, "CP949") == 0 ? 3 : std::strcmp(from, "UTF-16") == 0 ? 6 : 4);
        char out[64];
        struct sizes {
            std::size_t in_left, out_left;
            bool refused;
        };
        const std::size_t edge = PTRDIFF_MAX;
        for (const sizes &z : {sizes{text.size(), edge, false}, sizes{text.size(), edge - 1, false}, sizes{text.size(), edge + 1, true},
                               sizes{edge + 1, sizeof out, true}, sizes{SIZE_MAX, SIZE_MAX, true}}) {
            char *in = reinterpret_cast<char *>(text.data()), *cursor = out;
            std::size_t in_left = z.in_left, out_left = z.out_left;
            errno = 0;
            const std::size_t r = hangul_iconv(cd, &in, &in_left, &cursor, &out_left);
            if (z.refused) {
                EXPECT_EQ(r, failed);
                EXPECT_EQ(errno, EFAULT);
                EXPECT_EQ(in_left, z.in_left);
                EXPECT_EQ(out_left, z.out_left);
            } else {
                EXPECT_EQ(r, 0u) << std::strerror(errno);
                EXPECT_EQ(in_left, 0u);
                EXPECT_EQ(out_left, z.out_left - static_cast<std::size_t>(cursor - out));
            }
            hangul_iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
        // Resets, whatever else is null.
        char *null_in = nullptr, *cursor = out;
        std::size_t in_left = 5, out_left = sizeof out;
        for (char **inbuf : {static_cast<char **>(nullptr), &null_in}) {
            for (char **outbuf : {static_cast<char **>(nullptr), &cursor}) {
                for (std::size_t *sizes_left : {static_cast<std::size_t *>(nullptr), &in_left}) {
                    errno = 0;
                    EXPECT_EQ(hangul_iconv(cd, inbuf, sizes_left, outbuf, sizes_left == nullptr ? nullptr : &out_left), 0u);
                    EXPECT_EQ(errno, 0);
                    EXPECT_EQ(in_left, 5u);
                    EXPECT_EQ(out_left, sizeof out);
                    EXPECT_EQ(cursor, out);
                }
            }
        }
        // A text that writes nothing (a mark or signature alone, or nothing) needs no buffer.
        const bytes nothing = std::strcmp(from, "UTF-8") == 0    ? bytes{0xEF, 0xBB, 0xBF}
                              : std::strcmp(from, "UTF-16") == 0 ? bytes{0xFF, 0xFE}
                              : std::strcmp(from, "UTF-32") == 0 ? bytes{0xFF, 0xFE, 0x00, 0x00}
                                                                 : bytes{};
        bytes copy = nothing;
        char *in = reinterpret_cast<char *>(copy.data() != nullptr ? copy.data() : text.data()), *no_buffer = nullptr;
        std::size_t left = nothing.size(), no_room = 0;
        EXPECT_EQ(hangul_iconv(cd, &in, &left, &no_buffer, &no_room), 0u) << std::strerror(errno);
        EXPECT_EQ(left, 0u);
        // skip_invalid and unconvertible with null pointers and sizes that wrap.
        errno = 0;
        EXPECT_EQ(hangul_iconv_skip_invalid(cd, nullptr, &in_left), failed);
        EXPECT_EQ(errno, EFAULT);
        errno = 0;
        EXPECT_EQ(hangul_iconv_skip_invalid(cd, &null_in, &in_left), failed);
        EXPECT_EQ(errno, EFAULT);
        in = reinterpret_cast<char *>(text.data());
        std::size_t huge = edge + 1, none = 0;
        errno = 0;
        EXPECT_EQ(hangul_iconv_skip_invalid(cd, &in, &huge), failed);
        EXPECT_EQ(errno, EFAULT);
        EXPECT_EQ(hangul_iconv_skip_invalid(cd, &in, &none), 0u);
        EXPECT_EQ(in, reinterpret_cast<char *>(text.data()));
        unsigned long code = 12345;
        EXPECT_EQ(hangul_iconv_unconvertible(cd, nullptr, 0, &code), HANGUL_ICONV_INCOMPLETE);
        errno = 0;
        EXPECT_EQ(hangul_iconv_unconvertible(cd, nullptr, 1, &code), -1);
        EXPECT_EQ(errno, EFAULT);
        errno = 0;
        EXPECT_EQ(hangul_iconv_unconvertible(cd, in, edge + 1, &code), -1);
        EXPECT_EQ(errno, EFAULT);
        EXPECT_EQ(code, 12345u);
        const std::size_t mark = std::strcmp(from, "UTF-16") == 0 ? 2 : std::strcmp(from, "UTF-32") == 0 ? 4 : 0;
        EXPECT_EQ(hangul_iconv_unconvertible(cd, in + mark, text.size() - mark, nullptr), HANGUL_ICONV_CONVERTIBLE);
        hangul_iconv_close(cd);
    }
    // The functions without a handle.
    errno = 0;
    EXPECT_EQ(hangul_iconv_open(nullptr, nullptr), failed_handle);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_NE(std::string(hangul_iconv_last_error()), "");
    errno = 0;
    EXPECT_EQ(hangul_iconv_open("CP949", nullptr), failed_handle);
    EXPECT_EQ(errno, EINVAL);
    EXPECT_EQ(hangul_iconv_cut_rule(nullptr, "CP949"), -1);
    EXPECT_EQ(hangul_iconv_cut_rule("UTF-8", nullptr), -1);
    EXPECT_EQ(hangul_iconv_encoding_names(SIZE_MAX), nullptr);
    const char *a = "unchanged", *b = "unchanged";
    EXPECT_EQ(hangul_iconv_pair(SIZE_MAX, &a, &b), -1);
    EXPECT_STREQ(a, "unchanged");
    EXPECT_STREQ(b, "unchanged");
}

// Suffix spellings, as the C library reads them (it agrees on each of these, except that with
// both suffixes it returns the count and does not report the skipped byte).
TEST(hostile_names, suffix_spellings_choose_the_policy_the_c_library_chooses) {
    enum expected { strict, translit, ignore, both, refused };
    const struct {
        const char *to, *from;
        expected policy;
    } spellings[] = {
        {"cp949", "UTF-8", strict},
        {"Cp949//", "UTF-8", strict},
        {"CP949///", "UTF-8", strict},
        {"CP949//NOTHING", "UTF-8", strict},
        {"CP949//TRANSLITX", "UTF-8", strict},
        {"CP949//IGN", "UTF-8", strict},
        {"CP949//TRANSLIT//", "UTF-8", translit},
        {"uhc//translit", "utf8", translit},
        {"CP949//Ignore", "UTF-8", ignore},
        {"CP949//IGNORE/", "UTF-8", ignore},
        {"CP949////IGNORE", "UTF-8", ignore},
        {"CP949//,IGNORE", "UTF-8", ignore},
        {"CP949//IGNORE,", "UTF-8", ignore},
        {"CP949//translit,ignore", "UTF-8", both},
        {"CP949//IGNORE,TRANSLIT", "UTF-8", both},
        {"CP949//TRANSLIT/IGNORE", "UTF-8", both},
        {"CP949//ignore//translit", "UTF-8", both},
        {"CP949//TRANSLIT//IGNORE//BOGUS", "UTF-8", both},
        {"CP949", "UTF-8//IGNORE", strict},
        {"CP949", "UTF8//TRANSLIT,IGNORE", strict},
        {"CP949/TRANSLIT", "UTF-8", refused},
        {"CP949,IGNORE", "UTF-8", refused},
        {"CP949/ignore/", "UTF-8", refused},
        {"CP949", "UTF-8/TRANSLIT", refused},
    };
    const bytes text = {0x41, 0xE4, 0xBB, 0xAC, 0x42, 0xFF, 0x43};  // A, 们 (no counterpart), B, an invalid byte, C
    const call_result results[] = {
        {failed, EILSEQ, 1, {0x41}},
        {failed, EILSEQ, 5, {0x41, 0x3F, 0x42}},
        {failed, EILSEQ, 7, {0x41, 0x42, 0x43}},
        {failed, EILSEQ, 7, {0x41, 0x3F, 0x42, 0x43}},
    };
    for (const auto &s : spellings) {
        SCOPED_TRACE(std::string(s.from) + " -> " + s.to);
        errno = 0;
        const hangul_iconv_t cd = hangul_iconv_open(s.to, s.from);
        if (s.policy == refused) {
            EXPECT_EQ(cd, failed_handle);
            EXPECT_EQ(errno, EINVAL);
            EXPECT_EQ(iconv_open(s.to, s.from), reinterpret_cast<iconv_t>(-1));
            continue;
        }
        ASSERT_NE(cd, failed_handle) << hangul_iconv_last_error();
        EXPECT_EQ(run_steps([&](char **i, std::size_t *il, char **o, std::size_t *ol) { return hangul_iconv(cd, i, il, o, ol); }, {{text, 32}}),
                  std::vector<call_result>{results[s.policy]});
        hangul_iconv_close(cd);
    }
}

}  // namespace
