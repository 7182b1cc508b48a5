/* Converts the Hangul syllable GA from code page 949 to UTF-8 through the installed library and
   modules, from C, and prints the UTF-8 bytes in hexadecimal. */
#include <hangul_iconv.h>

#include <stdio.h>

int main(void) {
    hangul_iconv_t cd = hangul_iconv_open("UTF-8", "CP949");
    if (cd == HANGUL_ICONV_FAILED_HANDLE) {
        fprintf(stderr, "%s\n", hangul_iconv_last_error());
        return 1;
    }
    char input[] = "\xB0\xA1", *in = input;
    size_t in_left = 2;
    char output[8], *out = output;
    size_t out_left = sizeof output;
    size_t status = hangul_iconv(cd, &in, &in_left, &out, &out_left);
    hangul_iconv_close(cd);
    if (status != 0) return 1;
    for (const char *p = output; p < out; ++p) printf("%02X", (unsigned char)*p);
    printf("\n");
    return 0;
}
