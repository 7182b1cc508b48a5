#include "chain.hpp"

#include <cerrno>

namespace hangul_iconv_host {

namespace {

constexpr std::size_t failed = static_cast<std::size_t>(-1);
constexpr std::size_t pivot_unit = 2;

const char *skip_characters(encoding source, const char *p, std::size_t count) {
    for (; count > 0; --count) p += character_length(source, reinterpret_cast<const unsigned char *>(p));
    return p;
}

}  // namespace

std::size_t convert_chain(const chain &c, const char **inbuf, std::size_t *inbytesleft,
                          char **outbuf, std::size_t *outbytesleft) {
    if (inbuf == nullptr || *inbuf == nullptr) return 0;
    const int saved_errno = errno;
    const char *in = *inbuf;
    const char *const in_end = in + *inbytesleft;
    std::size_t in_left = *inbytesleft;
    char *out = *outbuf;
    std::size_t out_left = *outbytesleft;
    int error = 0;
    while (in_left > 0) {
        const char *const round_start = in;
        char *pivot_end = c.pivot;
        std::size_t pivot_room = c.pivot_size;
        const bool first_stopped =
            c.first.convert(c.first.state, &in, &in_left, &pivot_end, &pivot_room) == failed;
        const int first_error = first_stopped ? errno : 0;

        const char *pivot_cursor = c.pivot;
        std::size_t pivot_left = static_cast<std::size_t>(pivot_end - c.pivot);
        if (c.second.convert(c.second.state, &pivot_cursor, &pivot_left, &out, &out_left) == failed) {
            error = errno;
            const auto units = static_cast<std::size_t>(pivot_cursor - c.pivot) / pivot_unit;
            in = skip_characters(c.source, round_start, units);
            in_left = static_cast<std::size_t>(in_end - in);
            break;
        }
        // E2BIG from the first step only means that the pivot is full: go round again.
        if (first_stopped && first_error != E2BIG) {
            error = first_error;
            break;
        }
    }
    *inbuf = in;
    *inbytesleft = in_left;
    *outbuf = out;
    *outbytesleft = out_left;
    errno = error != 0 ? error : saved_errno;
    return error != 0 ? failed : 0;
}

}  // namespace hangul_iconv_host
