// The loop that the library documents for going on past a fault, timed as a whole process:
// converts FILE with hangul_iconv, stepping over each character that stops it with
// hangul_iconv_skip_invalid; with --glibc, the same loop over the C library's iconv(3), which
// steps over one UTF-8 character (or one byte of another encoding) itself. Output is discarded;
// the count of steps goes to standard error.
//   skip_loop [--glibc] FROM TO FILE

#include <hangul_iconv.h>
#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::size_t utf8_length(unsigned char lead) { return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

template <class Convert, class Skip>
long run(std::vector<char> &text, Convert convert, Skip skip) {
    char *in = text.data();
    std::size_t left = text.size();
    std::vector<char> out(1 << 16);
    long steps = 0;
    while (left > 0) {
        char *out_cursor = out.data();
        std::size_t room = out.size();
        if (convert(&in, &left, &out_cursor, &room) != static_cast<std::size_t>(-1)) continue;
        if (errno == E2BIG) continue;
        if (errno != EILSEQ) return -1;
        skip(&in, &left);
        ++steps;
    }
    return steps;
}

}  // namespace

int main(int argc, char **argv) {
    const bool glibc = argc == 5 && std::strcmp(argv[1], "--glibc") == 0;
    if (argc != 4 + glibc) {
        std::fprintf(stderr, "usage: skip_loop [--glibc] FROM TO FILE\n");
        return 2;
    }
    const char *from = argv[1 + glibc], *to = argv[2 + glibc];
    std::ifstream file(argv[3 + glibc], std::ios::binary);
    std::vector<char> text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    long steps = -1;
    if (glibc) {
        const iconv_t cd = iconv_open(to, from);
        if (cd == reinterpret_cast<iconv_t>(-1)) return 1;
        const bool utf8 = strcasecmp(from, "UTF-8") == 0;
        steps = run(text, [cd](char **in, std::size_t *l, char **o, std::size_t *r) { return iconv(cd, in, l, o, r); },
                    [utf8](char **in, std::size_t *l) {
                        const std::size_t n = std::min(*l, utf8 ? utf8_length(static_cast<unsigned char>(**in)) : 1);
                        *in += n;
                        *l -= n;
                    });
        iconv_close(cd);
    } else {
        const hangul_iconv_t cd = hangul_iconv_open(to, from);
        if (cd == HANGUL_ICONV_FAILED_HANDLE) return 1;
        steps = run(text, [cd](char **in, std::size_t *l, char **o, std::size_t *r) { return hangul_iconv(cd, in, l, o, r); },
                    [cd](char **in, std::size_t *l) { hangul_iconv_skip_invalid(cd, in, l); });
        hangul_iconv_close(cd);
    }
    if (steps < 0) return 1;
    std::fprintf(stderr, "%ld steps\n", steps);
    return 0;
}
