#include "module_loader.hpp"
#include "module_files.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace hangul_iconv_host {

namespace {

constexpr const char *module_dir_variable = "HANGUL_ICONV_MODULE_DIR";
constexpr const char *module_subdir = HANGUL_MODULE_SUBDIR;

std::string errno_text(int error_number) { return std::strerror(error_number); }

// In place of std::to_string, whose digit table would be exported as a unique symbol.
std::string decimal(std::uint64_t n) {
    char text[24];
    std::snprintf(text, sizeof text, "%llu", static_cast<unsigned long long>(n));
    return text;
}

// The folder "hangul-iconv" beside the real file of this library, found when the library is
// loaded: a relative name from the loader is still relative to the folder it was loaded from,
// and a library reached through a symlink looks beside its target, where its modules are.
char own_module_folder[PATH_MAX + 16];

__attribute__((constructor)) void find_own_module_folder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&find_own_module_folder), &info) == 0 || info.dli_fname == nullptr) return;
    char real[PATH_MAX];
    const char *file = realpath(info.dli_fname, real) != nullptr ? real : info.dli_fname;
    const char *slash = std::strrchr(file, '/');
    const int folder_length = slash == nullptr ? 1 : static_cast<int>(slash - file);
    std::snprintf(own_module_folder, sizeof own_module_folder, "%.*s/%s", folder_length,
                  slash == nullptr ? "." : file, module_subdir);
}

// A module loaded for the life of the process, under the module folder as it was named.
struct registered_module {
    std::string folder;
    const char *file = nullptr;
    std::string path;  // the file that was loaded, for messages
    void *library = nullptr;
    icv_open_fn *open = nullptr;
    icv_iconv_fn *convert = nullptr;
    icv_close_fn *close = nullptr;
    registered_module *next = nullptr;
};

// Guards the registry and every load. Neither is ever destroyed, so that opens and closes made
// by other objects' destructors at exit still find them.
std::mutex registry_lock;
registered_module *registry = nullptr;
int highest_descriptor_named = -1;

registered_module *find_registered(const char *folder, const char *file) {
    for (registered_module *m = registry; m != nullptr; m = m->next) {
        if (std::strcmp(m->file, file) == 0 && m->folder == folder) return m;
    }
    return nullptr;
}

// Closes a descriptor, or unloads a library, unless released.
struct descriptor_owner {
    int fd;
    ~descriptor_owner() {
        if (fd >= 0) close(fd);
    }
};
struct library_owner {
    void *library;
    ~library_owner() {
        if (library != nullptr) dlclose(library);
    }
};

// Why the ELF file at fd, of size bytes, cannot be handed to the dynamic loader, or empty when
// its size covers its header, its program and section header tables and the file image of every
// loadable segment. The loader maps segments past the end of a short file, and touching them
// kills the process; its own checks come too late.
std::string elf_image_fault(int fd, std::uint64_t size) {
    ElfW(Ehdr) header{};
    const ssize_t got = pread(fd, &header, sizeof header, 0);
    if (got < SELFMAG || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "not an ELF file";
    constexpr unsigned char native_data = __BYTE_ORDER == __LITTLE_ENDIAN ? ELFDATA2LSB : ELFDATA2MSB;
    if (static_cast<std::size_t>(got) < sizeof header)
        return "truncated: " + decimal(size) + " bytes, shorter than its ELF header";
    if (header.e_ident[EI_CLASS] != (__ELF_NATIVE_CLASS == 64 ? ELFCLASS64 : ELFCLASS32) ||
        header.e_ident[EI_DATA] != native_data)
        return "an ELF file of another word size or byte order";

    std::uint64_t described = sizeof header;
    bool covered = true;
    const auto truncated = [&] {
        return "truncated: " + decimal(size) + " bytes, where its ELF headers describe " + decimal(described);
    };
    // Extends what the file must hold by count entries of entry_size bytes at offset.
    const auto describe = [&](std::uint64_t offset, std::uint64_t count, std::uint64_t entry_size) {
        const std::uint64_t length = count * entry_size;  // both below 2^32
        if (offset > size || length > size - offset) covered = false;
        described = std::max(described, offset > UINT64_MAX - length ? UINT64_MAX : offset + length);
    };
    // Counts too large for the header are kept in the first section header.
    ElfW(Shdr) first_section{};
    std::uint64_t sections = header.e_shnum, segments = header.e_phnum;
    if (header.e_shoff != 0 && (sections == 0 || segments == PN_XNUM)) {
        describe(header.e_shoff, 1, sizeof first_section);
        if (!covered || pread(fd, &first_section, sizeof first_section, static_cast<off_t>(header.e_shoff)) !=
                            static_cast<ssize_t>(sizeof first_section))
            return truncated();
        if (sections == 0) sections = first_section.sh_size;
        if (segments == PN_XNUM) segments = first_section.sh_info;
    }
    if ((segments != 0 && header.e_phentsize != sizeof(ElfW(Phdr))) ||
        (sections != 0 && header.e_shentsize != sizeof(ElfW(Shdr))) || sections > UINT32_MAX)
        return "malformed ELF header";
    describe(header.e_phoff, segments, sizeof(ElfW(Phdr)));
    describe(header.e_shoff, sections, sizeof(ElfW(Shdr)));
    if (covered) {
        std::vector<ElfW(Phdr)> program_headers(segments);
        const auto table_size = static_cast<ssize_t>(segments * sizeof(ElfW(Phdr)));
        const ssize_t table_read = pread(fd, program_headers.data(), static_cast<std::size_t>(table_size),
                                         static_cast<off_t>(header.e_phoff));
        if (table_read < 0) return "cannot read its program headers: " + errno_text(errno);
        if (table_read != table_size) return "truncated while it was read";
        for (const ElfW(Phdr) &segment : program_headers)
            if (segment.p_type == PT_LOAD) describe(segment.p_offset, 1, segment.p_filesz);
    }
    if (!covered) return truncated();
    return {};
}

// A descriptor for the same file whose number has never named a loaded library: the dynamic
// loader knows a library by the name it was opened with, so "/proc/self/fd/N" must not name
// two libraries over the life of the process.
int unnamed_descriptor(descriptor_owner &file) {
    if (file.fd > highest_descriptor_named) return highest_descriptor_named = file.fd;
    const int fresh = fcntl(file.fd, F_DUPFD_CLOEXEC, highest_descriptor_named + 1);
    if (fresh < 0) return -1;
    close(file.fd);
    file.fd = fresh;
    return highest_descriptor_named = fresh;
}

// Whether the loader already knows a library by this name: one that other code in the process
// (another copy of this library among them) loaded through a descriptor of the same number,
// which a load by that name would give back in place of the module.
bool names_a_loaded_library(const std::string &name) {
    void *loaded = dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (loaded == nullptr) {
        dlerror();  // leaves no message of its own for the caller's dlerror
        return false;
    }
    dlclose(loaded);
    return true;
}

// Opens the module file, checks it on the opened descriptor and loads it from that
// descriptor, so that a file swapped in after the check is never loaded.
bool load_checked(const std::string &path, void *&library, open_failure &failure) {
    const std::string cannot_load = "cannot load module " + path + ": ";
    struct stat named {};
    if (stat(path.c_str(), &named) != 0) {
        const int e = errno;
        failure = {e, "module " + path + ": " + errno_text(e)};
        return false;
    }
    // Never opened unless a regular file: opening a FIFO waits for a writer, a device may act.
    if (!S_ISREG(named.st_mode)) {
        failure = {ELIBBAD, cannot_load + "not a regular file"};
        return false;
    }
    descriptor_owner file{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    struct stat opened {};
    if (file.fd < 0 || fstat(file.fd, &opened) != 0) {
        const int e = errno;
        failure = {e, "module " + path + ": " + errno_text(e)};
        return false;
    }
    if (!S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        failure = {ELIBBAD, cannot_load + "the file was replaced while it was opened"};
        return false;
    }
    if (const std::string fault = elf_image_fault(file.fd, static_cast<std::uint64_t>(opened.st_size)); !fault.empty()) {
        failure = {ELIBBAD, cannot_load + fault};
        return false;
    }
    // Numbers run out below the descriptor limit once a load used the highest one (a load made
    // while every lower descriptor was taken): a load is never refused for that.
    const bool fresh_number = unnamed_descriptor(file) >= 0;
    const std::string by_descriptor = "/proc/self/fd/" + decimal(static_cast<std::uint64_t>(file.fd));
    // Without /proc, or without a fresh number, the file is loaded by its name, and refused if
    // that name then leads elsewhere.
    struct stat proc_entry {};
    const bool through_descriptor = fresh_number && stat(by_descriptor.c_str(), &proc_entry) == 0 &&
                                    !names_a_loaded_library(by_descriptor);
    const std::string &load_name = through_descriptor ? by_descriptor : path;
    errno = 0;
    library = dlopen(load_name.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // The loader reports running out of memory like any other failure; only errno, as the
        // allocator left it, tells that case apart.
        const int load_error = errno == ENOMEM ? ENOMEM : ELIBBAD;
        const char *text = dlerror();
        std::string reason = text != nullptr ? text : "unknown error";
        if (reason.rfind(load_name + ": ", 0) == 0) reason.erase(0, load_name.size() + 2);
        failure = {load_error, cannot_load + reason};
        return false;
    }
    if (!through_descriptor && (stat(path.c_str(), &named) != 0 || named.st_dev != opened.st_dev ||
                                named.st_ino != opened.st_ino)) {
        dlclose(library);
        library = nullptr;
        failure = {ELIBBAD, cannot_load + "the file was replaced while it was loaded"};
        return false;
    }
    return true;
}

template <typename Fn>
bool resolve(void *library, const char *symbol, Fn *&fn) {
    fn = reinterpret_cast<Fn *>(dlsym(library, symbol));
    return fn != nullptr;
}

// Loads module_file from the folder named folder (absolute, or relative to the working folder)
// and opens its first handle; registers the module only when that open succeeds, so that a
// module whose open fails is unloaded again.
bool load_and_open(const char *folder, bool from_variable, const char *module_file, loaded_module &module,
                   open_failure &failure) {
    auto entry = std::make_unique<registered_module>();
    entry->folder = folder;
    entry->file = module_file;
    char resolved[PATH_MAX];
    if (realpath(folder, resolved) == nullptr) {
        const int e = errno;
        const std::string origin = from_variable ? std::string(" (from ") + module_dir_variable + ")" : "";
        failure = {e, "module folder " + std::string(folder) + origin + ": " + errno_text(e)};
        return false;
    }
    entry->path = std::string(resolved) + "/" + module_file;
    const std::string &path = entry->path;
    library_owner library{nullptr};
    if (!load_checked(path, library.library, failure)) return false;
    const char *missing = !resolve(library.library, "_icv_open", entry->open)       ? "_icv_open"
                          : !resolve(library.library, "_icv_iconv", entry->convert) ? "_icv_iconv"
                          : !resolve(library.library, "_icv_close", entry->close)   ? "_icv_close"
                                                                                    : nullptr;
    if (missing != nullptr) {
        failure = {ELIBBAD, "module " + path + " lacks the entry point " + missing};
        return false;
    }
    void *state = entry->open();
    if (state == ICV_FAILED_HANDLE) {
        const int e = errno;
        failure = {e, "module " + path + ": _icv_open failed: " + errno_text(e)};
        return false;
    }
    entry->library = std::exchange(library.library, nullptr);
    module = {entry->library, entry->convert, entry->close, state};
    entry->next = registry;
    registry = entry.release();
    return true;
}

}  // namespace

bool open_module(const char *module_file, loaded_module &module, open_failure &failure) {
    const char *variable = secure_getenv(module_dir_variable);
    const bool from_variable = variable != nullptr && *variable != '\0';
    const char *folder = from_variable ? variable : own_module_folder;
    if (*folder == '\0') {
        failure = {ENOENT, "cannot find the module folder: the library cannot locate its own file"};
        return false;
    }
    // A relative folder is known by its real path, since the working folder may change.
    char resolved[PATH_MAX];
    if (*folder != '/' && realpath(folder, resolved) != nullptr) folder = resolved;

    const registered_module *loaded = nullptr;
    {
        const std::lock_guard<std::mutex> hold(registry_lock);
        loaded = find_registered(folder, module_file);
        if (loaded == nullptr) return load_and_open(folder, from_variable, module_file, module, failure);
    }
    // A registered module never changes and is never released.
    void *state = loaded->open();
    if (state == ICV_FAILED_HANDLE) {
        const int e = errno;
        failure = {e, "module " + loaded->path + ": _icv_open failed: " + errno_text(e)};
        return false;
    }
    module = {loaded->library, loaded->convert, loaded->close, state};
    return true;
}

void close_module(loaded_module &module) {
    module.close(module.state);
    module = {};
}

}  // namespace hangul_iconv_host
