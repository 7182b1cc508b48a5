#include "module_file.hpp"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hangul_runner {

namespace {

load_result failure(fault what, int error_number, int system_error = 0) {
    return {nullptr, {}, nullptr, what, error_number, system_error, 0, 0, nullptr, nullptr};
}

load_result system_failure(fault what) {
    const int e = errno;
    return failure(what, e, e);
}

// What the ELF file at fd, of size bytes, describes beyond its end, or fault::none when its size
// covers its header, its program and section header tables and the file image of every
// loadable segment.
load_result elf_image_fault(int fd, std::uint64_t size) {
    ElfW(Ehdr) header{};
    const ssize_t got = pread(fd, &header, sizeof header, 0);
    if (got < SELFMAG || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return failure(fault::not_elf, ELIBBAD);
    constexpr unsigned char native_data = __BYTE_ORDER == __LITTLE_ENDIAN ? ELFDATA2LSB : ELFDATA2MSB;
    if (static_cast<std::size_t>(got) < sizeof header) {
        load_result r = failure(fault::shorter_than_header, ELIBBAD);
        r.size = size;
        return r;
    }
    if (header.e_ident[EI_CLASS] != (__ELF_NATIVE_CLASS == 64 ? ELFCLASS64 : ELFCLASS32) ||
        header.e_ident[EI_DATA] != native_data)
        return failure(fault::foreign_elf, ELIBBAD);

    std::uint64_t described = sizeof header;
    bool covered = true;
    const auto truncated = [&] {
        load_result r = failure(fault::truncated, ELIBBAD);
        r.size = size;
        r.described = described;
        return r;
    };
    // Extends what the file must hold by count entries of entry_size bytes at offset.
    const auto describe = [&](std::uint64_t offset, std::uint64_t count, std::uint64_t entry_size) {
        const std::uint64_t length = count * entry_size;  // both below 2^32
        if (offset > size || length > size - offset) covered = false;
        const std::uint64_t end = offset > UINT64_MAX - length ? UINT64_MAX : offset + length;
        if (end > described) described = end;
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
        return failure(fault::malformed_header, ELIBBAD);
    describe(header.e_phoff, segments, sizeof(ElfW(Phdr)));
    describe(header.e_shoff, sections, sizeof(ElfW(Shdr)));
    // The program header table lies within the file now, and is read a slice at a time.
    for (std::uint64_t done = 0; covered && done < segments;) {
        ElfW(Phdr) slice[32];
        const std::uint64_t count = segments - done < 32 ? segments - done : 32;
        const auto slice_size = static_cast<ssize_t>(count * sizeof(ElfW(Phdr)));
        const ssize_t slice_read = pread(fd, slice, static_cast<std::size_t>(slice_size),
                                         static_cast<off_t>(header.e_phoff + done * sizeof(ElfW(Phdr))));
        if (slice_read < 0) return failure(fault::cannot_read_program_headers, ELIBBAD, errno);
        if (slice_read != slice_size) return failure(fault::shrunk_while_read, ELIBBAD);
        for (std::uint64_t i = 0; i < count; ++i)
            if (slice[i].p_type == PT_LOAD) describe(slice[i].p_offset, 1, slice[i].p_filesz);
        done += count;
    }
    if (!covered) return truncated();
    return failure(fault::none, 0);
}

// The name of descriptor fd in the spelling of the descriptors' folder.
struct descriptor_name {
    char text[64];
    descriptor_name(const char *folder, int fd) { std::snprintf(text, sizeof text, "%s/%d", folder, fd); }
};

// Guards the record of the names given; never destroyed, like the libraries loaded.
pthread_mutex_t naming_lock = PTHREAD_MUTEX_INITIALIZER;
int highest_descriptor_named = -1;

// Moves the descriptor fd onto a number that this copy of the unit has never named, closing the
// old one. Returns false, fd unchanged, when no such number is left (as once a load made while
// every lower descriptor was taken has named the highest). Called with naming_lock held.
bool unnamed_descriptor(int &fd) {
    if (fd > highest_descriptor_named) {
        highest_descriptor_named = fd;
        return true;
    }
    const int fresh = fcntl(fd, F_DUPFD_CLOEXEC, highest_descriptor_named + 1);
    if (fresh < 0) return false;
    close(fd);
    fd = highest_descriptor_named = fresh;
    return true;
}

// Whether the loader already knows a library by this name: one that other code in the process
// loaded through a descriptor of the same number, which a load by that name would give back in
// place of the module. Asked while the name leads to the checked module file, which the loader
// then opens without any error when it knows neither.
bool names_a_loaded_library(const descriptor_name &name) {
    void *loaded = dlopen(name.text, RTLD_NOW | RTLD_NOLOAD);
    if (loaded == nullptr) {
        dlerror();  // leaves no message of its own for the caller's dlerror
        return false;
    }
    dlclose(loaded);
    return true;
}

// Loads the checked file open at fd, whose path is path and whose identity is opened, by its
// name in descriptor_folder. Called with naming_lock held.
load_result load_from(int fd, bool fresh_number, const char *path, const struct stat &opened,
                      const char *descriptor_folder) {
    const descriptor_name by_descriptor(descriptor_folder, fd);
    // Without /proc, or without a fresh number or name, the file is loaded by its name, and
    // refused if that name then leads elsewhere.
    struct stat proc_entry {};
    const bool through_descriptor = fresh_number && stat(by_descriptor.text, &proc_entry) == 0 &&
                                    !names_a_loaded_library(by_descriptor);
    const char *load_name = through_descriptor ? by_descriptor.text : path;
    errno = 0;
    void *library = dlopen(load_name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        // The loader reports running out of memory like any other failure; only errno, as the
        // allocator left it, tells that case apart.
        load_result r = failure(fault::load_failed, errno == ENOMEM ? ENOMEM : ELIBBAD);
        r.loader_message = dlerror();
        const std::size_t name_length = std::strlen(load_name);
        if (r.loader_message != nullptr && std::strncmp(r.loader_message, load_name, name_length) == 0 &&
            std::strncmp(r.loader_message + name_length, ": ", 2) == 0)
            r.loader_message += name_length + 2;
        return r;
    }
    struct stat named {};
    if (!through_descriptor && (stat(path, &named) != 0 || named.st_dev != opened.st_dev ||
                                named.st_ino != opened.st_ino)) {
        dlclose(library);
        return failure(fault::replaced_while_loaded, ELIBBAD);
    }
    load_result r = failure(fault::none, 0);
    r.library = library;
    return r;
}

// Checks the module file at path and loads it from the checked descriptor.
load_result load_checked(const char *path, const char *descriptor_folder) {
    struct stat named {};
    if (stat(path, &named) != 0) return system_failure(fault::cannot_stat);
    if (!S_ISREG(named.st_mode)) return failure(fault::not_regular, ELIBBAD);
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    struct stat opened {};
    if (fd < 0 || fstat(fd, &opened) != 0) {
        const load_result r = system_failure(fault::cannot_open);
        if (fd >= 0) close(fd);
        return r;
    }
    load_result r = failure(fault::none, 0);
    if (!S_ISREG(opened.st_mode) || opened.st_dev != named.st_dev || opened.st_ino != named.st_ino) {
        r = failure(fault::replaced_while_opened, ELIBBAD);
    } else {
        r = elf_image_fault(fd, static_cast<std::uint64_t>(opened.st_size));
    }
    if (r.what != fault::none) {
        close(fd);
        return r;
    }
    // A load is never refused for want of a fresh number: it goes by the path then.
    pthread_mutex_lock(&naming_lock);
    const bool fresh_number = unnamed_descriptor(fd);
    r = load_from(fd, fresh_number, path, opened, descriptor_folder);
    pthread_mutex_unlock(&naming_lock);
    close(fd);
    return r;
}

template <class Fn>
bool resolve(void *library, const char *name, Fn *&fn) {
    fn = reinterpret_cast<Fn *>(dlsym(library, name));
    return fn != nullptr;
}

// The name of the first entry point that the library lacks, or null.
const char *resolve_entry_points(void *library, entry_points &entry) {
    if (!resolve(library, ICV_OPEN_SYMBOL, entry.open)) return ICV_OPEN_SYMBOL;
    if (!resolve(library, ICV_ICONV_SYMBOL, entry.convert)) return ICV_ICONV_SYMBOL;
    if (!resolve(library, ICV_CLOSE_SYMBOL, entry.close)) return ICV_CLOSE_SYMBOL;
    return nullptr;
}

// Converts GA and A through the module, as the module of the role must: its file name is no
// proof, since one module file may have been copied over another.
bool converts_as(module_role role, const entry_points &entry, void *handle) {
    static constexpr unsigned char cp949[] = {0xB0, 0xA1, 0x41};
    static constexpr unsigned char ucs2be[] = {0xAC, 0x00, 0x00, 0x41};
    static constexpr unsigned char ucs2le[] = {0x00, 0xAC, 0x41, 0x00};
    const bool encoder = role == module_role::encoder;
    const unsigned char *const from = encoder ? ucs2be : cp949;
    const unsigned char *const to = encoder ? cp949 : role == module_role::decoder_big ? ucs2be : ucs2le;
    const std::size_t from_size = encoder ? sizeof ucs2be : sizeof cp949, to_size = encoder ? sizeof cp949 : sizeof ucs2be;
    unsigned char out[8];
    const char *in = reinterpret_cast<const char *>(from);
    char *cursor = reinterpret_cast<char *>(out);
    std::size_t in_left = from_size, room = sizeof out;
    const int saved_errno = errno;
    const bool converted = entry.convert(handle, &in, &in_left, &cursor, &room) == 0 && in_left == 0;
    errno = saved_errno;
    return converted && sizeof out - room == to_size && std::memcmp(out, to, to_size) == 0;
}

}  // namespace

load_result load_module(const char *path, const char *descriptor_folder, module_role promised) {
    load_result r = load_checked(path, descriptor_folder);
    if (r.library == nullptr) return r;
    void *const library = r.library;
    if (const char *missing = resolve_entry_points(library, r.entry)) {
        dlclose(library);
        r = failure(fault::lacks_entry_point, ELIBBAD);
        r.missing_entry = missing;
        return r;
    }
    r.handle = r.entry.open();
    if (r.handle == ICV_FAILED_HANDLE) {
        const int e = errno;
        dlclose(library);
        return failure(fault::open_failed, e, e);
    }
    if (!converts_as(promised, r.entry, r.handle)) {
        r.entry.close(r.handle);
        dlclose(library);
        return failure(fault::not_as_promised, ELIBBAD);
    }
    return r;
}

bool own_folder(char (&folder)[PATH_MAX]) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&own_folder), &info) == 0 || info.dli_fname == nullptr) return false;
    char real[PATH_MAX];
    const char *file = realpath(info.dli_fname, real) != nullptr ? real : info.dli_fname;
    const char *slash = std::strrchr(file, '/');
    const int length = slash == nullptr ? 1 : static_cast<int>(slash - file);
    const int written = std::snprintf(folder, sizeof folder, "%.*s", length, slash == nullptr ? "." : file);
    return written >= 0 && written < static_cast<int>(sizeof folder);
}

}  // namespace hangul_runner
