/* Loaded into the command with LD_PRELOAD: every user.* attribute that it sets on a file fails
 * with ENOSPC, as on a full file system, so that a test sees what a replacement does when it
 * cannot keep the old file's attributes. Every other call goes to the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <sys/types.h>

__attribute__((visibility("default"))) int fsetxattr(int fd, const char *name, const void *value, size_t size,
                                                     int flags) {
    if (strncmp(name, "user.", 5) == 0) {
        errno = ENOSPC;
        return -1;
    }
    int (*next)(int, const char *, const void *, size_t, int);
    *(void **)&next = dlsym(RTLD_NEXT, "fsetxattr"); /* as POSIX advises for function pointers */
    return next(fd, name, value, size, flags);
}
