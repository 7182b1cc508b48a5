// The module loader: files that are not what a module folder should hold (truncated copies, a
// FIFO, a folder, a device) are refused with ELIBBAD and a message that names the file, without
// blocking or crashing; a module loaded once serves later opens from the same folder only; a
// library reached through a symlink finds the modules beside its real file.
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "hangul_iconv.h"
#include "support/files.hpp"
#include "support/process.hpp"
#include "support/thread_stack.hpp"

namespace {

using hangul_test::read_file;
using hangul_test::write_file;

const auto failed_handle = HANGUL_ICONV_FAILED_HANDLE;
const std::string module_file = "hangul-decoder-big.so";  // what CP949 to UCS-2BE loads

// The exit status of a process from its wait status, or -1 when it did not exit (a signal).
int exit_code(int wait_status) { return WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1; }

// Waits for a child; its exit status, or -1.
int exit_status_of(pid_t child) {
    int status = 0;
    return waitpid(child, &status, 0) == child ? exit_code(status) : -1;
}

// Opens CP949 to UCS-2BE, expecting failure; returns errno and the message.
std::pair<int, std::string> open_failure() {
    errno = 0;
    const hangul_iconv_t cd = hangul_iconv_open("UCS-2BE", "CP949");
    EXPECT_EQ(cd, failed_handle);
    if (cd != failed_handle) hangul_iconv_close(cd);
    return {errno, hangul_iconv_last_error()};
}

// Opens CP949 to UCS-2BE and converts "A" with it.
void expect_working_module() {
    const hangul_iconv_t cd = hangul_iconv_open("UCS-2BE", "CP949");
    ASSERT_NE(cd, failed_handle) << hangul_iconv_last_error();
    char a[] = "A";
    char *in = a;
    std::size_t in_left = 1, out_left = 2;
    char out[2], *cursor = out;
    EXPECT_EQ(hangul_iconv(cd, &in, &in_left, &cursor, &out_left), 0u);
    EXPECT_EQ(std::string(out, 2), std::string("\0A", 2));
    hangul_iconv_close(cd);
}

class temporary_folder : public testing::Test {
  protected:
    void TearDown() override { unsetenv("HANGUL_ICONV_MODULE_DIR"); }
    const hangul_test::temporary_folder made;
    const std::string folder = made.path();
};

// The real module, and where its loadable segments end in the file.
struct module_image {
    std::string bytes = read_file(HANGUL_DECODER_BIG);
    Elf64_Ehdr header() const {
        Elf64_Ehdr h;
        std::memcpy(&h, bytes.data(), sizeof h);
        return h;
    }
    std::size_t end_of_loadable_segments() const {
        const Elf64_Ehdr h = header();
        std::size_t end = 0;
        for (std::size_t i = 0; i < h.e_phnum; ++i) {
            Elf64_Phdr segment;
            std::memcpy(&segment, bytes.data() + h.e_phoff + i * sizeof segment, sizeof segment);
            if (segment.p_type == PT_LOAD) end = std::max<std::size_t>(end, segment.p_offset + segment.p_filesz);
        }
        return end;
    }
    // The same module without its section header table, which the dynamic loader does not need.
    module_image without_section_headers() const {
        module_image m = *this;
        Elf64_Ehdr h = header();
        h.e_shoff = 0;
        h.e_shnum = 0;
        h.e_shstrndx = 0;
        std::memcpy(m.bytes.data(), &h, sizeof h);
        return m;
    }
    std::string cut(std::size_t size) const { return bytes.substr(0, size); }
};

class module_files : public temporary_folder {
  protected:
    void SetUp() override {
        setenv("HANGUL_ICONV_MODULE_DIR", folder.c_str(), 1);
        path = folder + "/" + module_file;
    }
    std::string path;
};

// A thread with a small stack (a coroutine's, a tuned pool's) opens conversions as any other
// does: the first, which loads the module from a folder that no open has named yet, and the
// later ones, for each of which the loader's frames are on the stack too.
TEST_F(module_files, a_thread_of_16_kib_of_stack_loads_and_opens_a_module) {
    if (hangul_test::sanitized_frames) GTEST_SKIP() << "sanitizers enlarge every frame beyond 16 KiB";
    write_file(path, read_file(HANGUL_DECODER_BIG));
    for (const char *open : {"the first, which loads the module", "a later one"}) {
        SCOPED_TRACE(open);
        hangul_iconv_t cd = failed_handle;
        hangul_test::run_on_a_stack_of(16 * 1024, [&cd] { cd = hangul_iconv_open("UCS-2BE", "CP949"); });
        EXPECT_NE(cd, failed_handle) << hangul_iconv_last_error();
        if (cd != failed_handle) hangul_iconv_close(cd);
    }
}

TEST_F(module_files, truncated_modules_are_refused_and_say_how_much_is_missing) {
    const module_image real, unsectioned = real.without_section_headers();
    const std::size_t size = real.bytes.size(), loaded_end = unsectioned.end_of_loadable_segments();
    ASSERT_LT(loaded_end, size);
    const std::string truncated = "cannot load module " + path + ": truncated: ";
    const struct {
        std::string content;
        std::string message;
    } cases[] = {
        {real.cut(0), "cannot load module " + path + ": not an ELF file"},
        {real.cut(10), truncated + "10 bytes, shorter than its ELF header"},
        {real.cut(sizeof(Elf64_Ehdr) + 20), truncated + std::to_string(sizeof(Elf64_Ehdr) + 20) +
                                                " bytes, where its ELF headers describe " + std::to_string(size)},
        {real.cut(size / 2), truncated + std::to_string(size / 2) + " bytes, where its ELF headers describe " + std::to_string(size)},
        {real.cut(size - 1), truncated + std::to_string(size - 1) + " bytes, where its ELF headers describe " + std::to_string(size)},
        // Only the end of the last loadable segment tells this one.
        {unsectioned.cut(loaded_end - 1), truncated + std::to_string(loaded_end - 1) +
                                              " bytes, where its ELF headers describe " + std::to_string(loaded_end)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.content.size());
        write_file(path, c.content);
        EXPECT_EQ(open_failure(), std::make_pair(ELIBBAD, c.message));
    }
    // Whole, with or without section headers, the same files load.
    write_file(path, unsectioned.cut(loaded_end));
    expect_working_module();
}

TEST_F(module_files, a_fifo_a_folder_or_a_device_is_refused_without_being_opened) {
    alarm(60);  // opening the FIFO would wait for a writer for ever
    const std::function<void()> makers[] = {
        [&] { ASSERT_EQ(mkfifo(path.c_str(), 0600), 0); },
        [&] { ASSERT_EQ(mkdir(path.c_str(), 0700), 0); },
        [&] { ASSERT_EQ(symlink("/dev/null", path.c_str()), 0); },
    };
    for (const auto &make : makers) {
        std::filesystem::remove_all(path);
        make();
        EXPECT_EQ(open_failure(), std::make_pair(ELIBBAD, "cannot load module " + path + ": not a regular file"));
    }
    alarm(0);
}

TEST_F(module_files, a_symlink_to_a_module_loads_it) {
    ASSERT_EQ(symlink(HANGUL_DECODER_BIG, path.c_str()), 0);
    expect_working_module();
}

// A module file copied over another loads, converts and has every entry point, but is not the
// module its name promises: the open is refused with ELIBBAD and nothing of it stays, so that the
// right file, put in its place, loads.
TEST_F(module_files, a_module_copied_over_another_is_refused) {
    const std::string big = std::filesystem::path(HANGUL_DECODER_BIG).filename();
    const std::string little = std::filesystem::path(HANGUL_DECODER_LITTLE).filename();
    const std::string encoder = std::filesystem::path(HANGUL_ENCODER).filename();
    const struct {
        std::string file;
        const char *to, *from, *copied, *real;
    } cases[] = {
        {big, "UCS-2BE", "CP949", HANGUL_DECODER_LITTLE, HANGUL_DECODER_BIG},
        {big, "UCS-2BE", "CP949", HANGUL_ENCODER, HANGUL_DECODER_BIG},
        {little, "UCS-2LE", "CP949", HANGUL_DECODER_BIG, HANGUL_DECODER_LITTLE},
        {encoder, "CP949", "UCS-2BE", HANGUL_DECODER_BIG, HANGUL_ENCODER},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file + " holding " + c.copied);
        // A folder of its own for each, since a module once loaded serves its folder from then on.
        const std::string own = folder + "/" + std::to_string(&c - cases);
        std::filesystem::create_directory(own);
        setenv("HANGUL_ICONV_MODULE_DIR", own.c_str(), 1);
        const std::string module = own + "/" + c.file;
        write_file(module, read_file(c.copied));
        errno = 0;
        EXPECT_EQ(hangul_iconv_open(c.to, c.from), failed_handle);
        EXPECT_EQ(errno, ELIBBAD);
        EXPECT_EQ(std::string(hangul_iconv_last_error()),
                  "cannot load module " + module + ": not the module its name promises: it converts a probe otherwise");
        std::filesystem::remove(module);
        write_file(module, read_file(c.real));
        const hangul_iconv_t cd = hangul_iconv_open(c.to, c.from);
        EXPECT_NE(cd, failed_handle) << hangul_iconv_last_error();
        if (cd != failed_handle) hangul_iconv_close(cd);
    }
}

// A process that ran out of descriptors (every one taken, then one free: enough to open the
// module file, not to load it) loads the module once a few are free again. Run in a child, whose
// descriptor limit and taken descriptors are its own.
TEST_F(module_files, a_module_loads_once_descriptors_are_free_again_after_running_out) {
    write_file(path, module_image().bytes);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const rlimit few = {64, 64};
        if (setrlimit(RLIMIT_NOFILE, &few) != 0) _exit(10);
        std::vector<int> taken;
        for (int fd; (fd = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
        const auto release = [&](int count) {
            for (; count > 0 && !taken.empty(); --count, taken.pop_back()) close(taken.back());
        };
        const auto open_error = [] {
            errno = 0;
            const hangul_iconv_t cd = hangul_iconv_open("UCS-2BE", "CP949");
            if (cd == failed_handle) return errno != 0 ? errno : -1;
            hangul_iconv_close(cd);
            return 0;
        };
        if (open_error() != EMFILE) _exit(11);
        release(1);
        if (open_error() == 0) _exit(12);
        release(5);
        _exit(open_error() == 0 ? 0 : 13);
    }
    EXPECT_EQ(exit_status_of(child), 0) << "-1: no exit; 10: no limit set; 11: no EMFILE with every descriptor taken; 12: loaded with "
                                         "one free; 13: not loaded with six free";
}

// Other code in the process (another copy of this library, say) loaded a library through a
// descriptor name, "/proc/self/fd/N", that the loader would name the module by: the module is
// loaded, not that library in its place. Run in a child, so that N is the number the loader gets.
TEST_F(module_files, a_descriptor_name_that_names_another_library_does_not_give_that_library) {
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    if (limit.rlim_cur < 256) GTEST_SKIP() << "fewer than 256 descriptors allowed";
    write_file(path, module_image().bytes);
    const std::string other = folder + "/other-encoder.so";
    write_file(other, read_file(HANGUL_ENCODER));
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Every descriptor below 200 taken, so that the loader's file, as the other code's, is 200.
        for (int fd = 0; fd < 199 && fd >= 0;) fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int fd = open(other.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd != 200) _exit(10);
        if (dlopen("/proc/self/fd/200", RTLD_NOW | RTLD_LOCAL) == nullptr) _exit(11);
        close(fd);
        const hangul_iconv_t cd = hangul_iconv_open("UCS-2BE", "CP949");
        if (cd == failed_handle) _exit(12);
        char text[] = "\xB0\xA1";
        char *in = text, out[2], *cursor = out;
        std::size_t in_left = 2, out_left = 2;
        _exit(hangul_iconv(cd, &in, &in_left, &cursor, &out_left) == 0 && out[0] == '\xAC' && out[1] == 0 ? 0 : 13);
    }
    EXPECT_EQ(exit_status_of(child), 0) << "-1: no exit; 10: descriptor 200 not reached; 11: the other library not loaded; 12: the open "
                                         "failed; 13: B0 A1 not converted to AC 00";
}

// The loaded module belongs to its folder: naming another folder loads that folder's module.
TEST_F(module_files, a_loaded_module_serves_only_its_own_folder) {
    unsetenv("HANGUL_ICONV_MODULE_DIR");
    expect_working_module();
    setenv("HANGUL_ICONV_MODULE_DIR", FAKE_OPEN_FAILS_DIR, 1);
    EXPECT_EQ(open_failure().first, ENOMEM);
    unsetenv("HANGUL_ICONV_MODULE_DIR");
    expect_working_module();
}

// Runs the probe with the library found through LD_LIBRARY_PATH=links (relative to folder, the
// working folder), HANGUL_ICONV_MODULE_DIR unset; returns its exit status and output.
std::pair<int, std::string> run_probe(const std::string &folder, const std::string &links, const char *argument) {
    std::vector<std::string> args{"-C", folder, "-u", "HANGUL_ICONV_MODULE_DIR", "LD_LIBRARY_PATH=" + links,
                                  HANGUL_LIBRARY_PROBE};
    if (*argument != '\0') args.emplace_back(argument);
    const hangul_test::process_result r = hangul_test::run_process("/usr/bin/env", args);
    return {r.status, r.out + r.err};
}

TEST_F(temporary_folder, a_library_reached_through_a_symlink_finds_its_modules_beside_its_real_file) {
    const std::string links = folder + "/links";
    ASSERT_TRUE(std::filesystem::create_directory(links));
    ASSERT_EQ(symlink(HANGUL_LIBRARY_FILE, (links + "/" + HANGUL_LIBRARY_SONAME).c_str()), 0);
    // By an absolute name, and by a relative one from a working folder the program then leaves.
    EXPECT_EQ(run_probe(folder, links, ""), std::make_pair(0, "library " + links + "/" + HANGUL_LIBRARY_SONAME + "\nopened\n"));
    EXPECT_EQ(run_probe(folder, "links", "chdir"), std::make_pair(0, "library links/" + std::string(HANGUL_LIBRARY_SONAME) + "\nopened\n"));
}

}  // namespace
