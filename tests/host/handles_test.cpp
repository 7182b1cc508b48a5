// The life of a handle: a closed handle is refused, not used, by every function that takes one
// (run under the asan preset, this also shows that nothing freed is read); two threads closing
// one handle at once; the last error after a successful open; the version.
#include <gtest/gtest.h>

#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "hangul_iconv.h"

namespace {

const auto failed_handle = HANGUL_ICONV_FAILED_HANDLE;

hangul_iconv_t open_route(const char *to = "UTF-8", const char *from = "CP949") {
    const hangul_iconv_t cd = hangul_iconv_open(to, from);
    EXPECT_NE(cd, failed_handle) << hangul_iconv_last_error();
    return cd;
}

// Every function that takes a handle refuses cd with EBADF and stores nothing.
void expect_refused(hangul_iconv_t cd) {
    char text[] = "\xB0\xA1";
    char *in = text;
    std::size_t in_left = 2, out_left = 8;
    char out[8], *cursor = out;
    errno = 0;
    EXPECT_EQ(hangul_iconv(cd, &in, &in_left, &cursor, &out_left), HANGUL_ICONV_FAILED_SIZE);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(in, text);
    EXPECT_EQ(in_left, 2u);
    EXPECT_EQ(cursor, out);
    EXPECT_EQ(out_left, 8u);
    errno = 0;
    EXPECT_EQ(hangul_iconv(cd, nullptr, nullptr, nullptr, nullptr), HANGUL_ICONV_FAILED_SIZE);  // a flush
    EXPECT_EQ(errno, EBADF);
    errno = 0;
    EXPECT_EQ(hangul_iconv_skip_invalid(cd, &in, &in_left), HANGUL_ICONV_FAILED_SIZE);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(in_left, 2u);
    errno = 0;
    EXPECT_EQ(hangul_iconv_close(cd), -1);
    EXPECT_EQ(errno, EBADF);
}

TEST(handles, null_and_all_ones_handles_are_refused) {
    expect_refused(nullptr);
    expect_refused(failed_handle);
}

TEST(handles, a_closed_handle_is_refused_on_every_route) {
    const char *from = nullptr, *to = nullptr;
    for (std::size_t i = 0; hangul_iconv_pair(i, &from, &to) == 0; ++i) {
        SCOPED_TRACE(std::string(from) + " -> " + to);
        const hangul_iconv_t cd = open_route(to, from);
        ASSERT_EQ(hangul_iconv_close(cd), 0);
        expect_refused(cd);
    }
}

// The promise of the header: a freed place is reused only after at least 32 later opens, while
// other handles stay open as well.
TEST(handles, a_closed_handle_stays_refused_through_32_later_opens) {
    std::vector<hangul_iconv_t> kept_open;
    for (int i = 0; i < 10; ++i) kept_open.push_back(open_route());
    const hangul_iconv_t closed = open_route();
    ASSERT_EQ(hangul_iconv_close(closed), 0);
    for (int later = 0; later < 32; ++later) {
        SCOPED_TRACE("later opens: " + std::to_string(later));
        const hangul_iconv_t cd = open_route();
        EXPECT_NE(cd, closed);
        expect_refused(closed);
        EXPECT_EQ(hangul_iconv_close(cd), 0);
    }
    for (const hangul_iconv_t cd : kept_open) EXPECT_EQ(hangul_iconv_close(cd), 0);
}

// More handles open at once than the library keeps places for without allocating.
TEST(handles, many_handles_open_at_once_are_all_distinct_and_close_once) {
    std::vector<hangul_iconv_t> open;
    for (int i = 0; i < 300; ++i) open.push_back(open_route("UCS-2LE"));
    std::vector<hangul_iconv_t> sorted = open;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
    for (const hangul_iconv_t cd : open) EXPECT_EQ(hangul_iconv_close(cd), 0);
    for (const hangul_iconv_t cd : open) expect_refused(cd);
}

TEST(handles, two_threads_closing_one_handle_at_once_close_it_once) {
    for (int round = 0; round < 200; ++round) {
        const hangul_iconv_t cd = open_route();
        int results[2] = {0, 0}, errors[2] = {0, 0};
        std::latch start(2);
        std::vector<std::thread> closers;
        for (int t = 0; t < 2; ++t)
            closers.emplace_back([&, t] {
                start.arrive_and_wait();
                results[t] = hangul_iconv_close(cd);
                errors[t] = errno;
            });
        for (auto &t : closers) t.join();
        ASSERT_EQ(results[0] + results[1], -1) << "round " << round;
        EXPECT_EQ(errors[results[0] == 0 ? 1 : 0], EBADF);
    }
}

TEST(handles, a_successful_open_clears_the_last_error) {
    ASSERT_EQ(hangul_iconv_open("UTF-8", "EBCDIC"), failed_handle);
    ASSERT_STRNE(hangul_iconv_last_error(), "");
    const hangul_iconv_t cd = open_route();
    EXPECT_STREQ(hangul_iconv_last_error(), "");
    hangul_iconv_close(cd);
}

TEST(version, the_library_and_its_header_give_the_projects_version) {
    EXPECT_STREQ(hangul_iconv_version(), HANGUL_PROJECT_VERSION);
    EXPECT_STREQ(HANGUL_ICONV_VERSION_STRING, HANGUL_PROJECT_VERSION);
    char parts[64];
    std::snprintf(parts, sizeof parts, "%d.%d.%d", HANGUL_ICONV_VERSION_MAJOR, HANGUL_ICONV_VERSION_MINOR,
                  HANGUL_ICONV_VERSION_PATCH);
    EXPECT_STREQ(parts, HANGUL_PROJECT_VERSION);
}

}  // namespace
