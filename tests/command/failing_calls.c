/* Loaded into the command with LD_PRELOAD: one call fails, as when memory or a device gives out
 * for a moment, so that a test can see what the command does with a failure at each point of a
 * run. HANGUL_FAIL_CALL names the kind of call (malloc; read, of standard input only; pread),
 * HANGUL_FAIL_AT the one to fail, counting from 0 over every thread, and HANGUL_FAIL_MARK a file
 * that is created when it fails, so that the test knows when its count went past the last call
 * of the run. Every other call goes to the C library. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdatomic.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

extern void *__libc_malloc(size_t size);

enum call_kind { no_call, malloc_call, read_call, pread_call };

static enum call_kind failing = no_call;
static long fail_at = -1;
static const char *mark = NULL;
static atomic_long calls;
static ssize_t (*next_read)(int, void *, size_t);
static ssize_t (*next_pread)(int, void *, size_t, off_t);

/* The C library's own calls, found before the first call here, which may come before the
 * constructor runs. */
static void find_next(void) {
    *(void **)&next_read = dlsym(RTLD_NEXT, "read"); /* as POSIX advises for function pointers */
    *(void **)&next_pread = dlsym(RTLD_NEXT, "pread");
}

__attribute__((constructor)) static void read_environment(void) {
    find_next();
    const char *kind = getenv("HANGUL_FAIL_CALL"), *at = getenv("HANGUL_FAIL_AT");
    mark = getenv("HANGUL_FAIL_MARK");
    if (kind == NULL || at == NULL || mark == NULL) return;
    fail_at = atol(at);
    failing = strcmp(kind, "malloc") == 0 ? malloc_call
              : strcmp(kind, "read") == 0 ? read_call
              : strcmp(kind, "pread") == 0 ? pread_call
                                           : no_call;
}

/* Whether this call is the one to fail; that one leaves the mark. */
static int fails(enum call_kind kind) {
    if (kind != failing || atomic_fetch_add(&calls, 1) != fail_at) return 0;
    const int fd = open(mark, O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) close(fd);
    return 1;
}

__attribute__((visibility("default"))) void *malloc(size_t size) {
    if (fails(malloc_call)) {
        errno = ENOMEM;
        return NULL;
    }
    return __libc_malloc(size);
}

__attribute__((visibility("default"))) ssize_t read(int fd, void *data, size_t size) {
    if (fd == 0 && fails(read_call)) {
        errno = EIO;
        return -1;
    }
    if (next_read == NULL) find_next();
    return next_read(fd, data, size);
}

__attribute__((visibility("default"))) ssize_t pread(int fd, void *data, size_t size, off_t offset) {
    if (fails(pread_call)) {
        errno = EIO;
        return -1;
    }
    if (next_pread == NULL) find_next();
    return next_pread(fd, data, size, offset);
}

__attribute__((visibility("default"))) ssize_t pread64(int fd, void *data, size_t size, off_t offset) {
    return pread(fd, data, size, offset);
}
