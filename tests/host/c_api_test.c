/* The public header from plain C: open a chained conversion, convert, close. */
#include "hangul_iconv.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

int main(void) {
    hangul_iconv_t cd = hangul_iconv_open("UTF-8", "CP949");
    if (cd == HANGUL_ICONV_FAILED_HANDLE) {
        fprintf(stderr, "open failed: %s\n", hangul_iconv_last_error());
        return 1;
    }
    /* The literal is split because a hex escape takes every hex digit that follows: "\xA1A" would
       be one escape, not A1 and then the letter A. */
    char input[] = "\xB0\xA1" "A";
    char *in = input;
    /* Leaves out the array's terminating NUL. */
    size_t in_left = 3;
    char output[8];
    char *out = output;
    size_t out_left = sizeof output;
    const size_t result = hangul_iconv(cd, &in, &in_left, &out, &out_left);
    /* B0 A1 becomes three bytes of UTF-8 and A stays one, hence 4. */
    const int converted = result == 0 && in_left == 0 && out - output == 4 && memcmp(output, "\xEA\xB0\x80" "A", 4) == 0;
    if (!converted) fprintf(stderr, "conversion gave %zu bytes, result %zu\n", (size_t)(out - output), result);
    if (hangul_iconv_close(cd) != 0) return 1;
    /* errno is read only once the call has returned -1. */
    if (hangul_iconv_close(NULL) != -1 || errno != EBADF) return 1;
    return converted ? 0 : 1;
}
