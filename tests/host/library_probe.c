/* Opens a conversion through the host library as a program linked with it does, and prints the
 * file that the library was loaded from. With "chdir" as its argument it first leaves the working
 * folder, so that a library found by a relative name must still find its modules. */
#define _GNU_SOURCE
#include "hangul_iconv.h"

#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "chdir") == 0 && chdir("/") != 0) return 2;
    hangul_iconv_t (*open)(const char *, const char *) = hangul_iconv_open;
    void *address;
    memcpy(&address, &open, sizeof address);
    Dl_info info;
    if (dladdr(address, &info) == 0 || info.dli_fname == NULL) return 2;
    printf("library %s\n", info.dli_fname);
    hangul_iconv_t cd = hangul_iconv_open("UTF-8", "CP949");
    if (cd == HANGUL_ICONV_FAILED_HANDLE) {
        printf("open failed: %s\n", hangul_iconv_last_error());
        return 1;
    }
    hangul_iconv_close(cd);
    printf("opened\n");
    return 0;
}
