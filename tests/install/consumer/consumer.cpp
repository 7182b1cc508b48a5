// Converts the Hangul syllable GA from code page 949 to UTF-8 through the installed library
// and modules, and prints the UTF-8 bytes in hexadecimal.
#include <hangul_iconv.hpp>

#include <cstdio>

int main() {
    hangul::iconv_handle cd("UTF-8", "CP949");
    if (!cd) {
        std::fprintf(stderr, "%s\n", hangul_iconv_last_error());
        return 1;
    }
    char input[] = "\xB0\xA1";
    char *in = input;
    std::size_t in_left = 2;
    char output[8];
    char *out = output;
    std::size_t out_left = sizeof output;
    if (cd.convert(&in, &in_left, &out, &out_left) != 0) return 1;
    for (const char *p = output; p < out; ++p) std::printf("%02X", static_cast<unsigned char>(*p));
    std::printf("\n");
    return 0;
}
