#include "module_loader.hpp"
#include "module_files.h"

#include "module_file.hpp"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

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

std::string open_failure_message(const std::string &path, int error_number) {
    return "module " + path + ": " + ICV_OPEN_SYMBOL + " failed: " + errno_text(error_number);
}

// The folder "hangul-iconv" beside the real file of this library, found when the library is
// loaded: a relative name from the loader is still relative to the folder it was loaded from,
// and a library reached through a symlink looks beside its target, where its modules are.
char own_module_folder[PATH_MAX + 16];

__attribute__((constructor)) void find_own_module_folder() {
    char folder[PATH_MAX];
    if (hangul_runner::own_folder(folder))
        std::snprintf(own_module_folder, sizeof own_module_folder, "%s/%s", folder, module_subdir);
}

// The real path of a file, or "" with errno set. The buffer that realpath fills is on the stack
// only while it runs, not in the frames of every open: a thread with a small stack (a
// coroutine's, a tuned pool's) opens conversions too.
[[gnu::noinline]] std::string real_path(const char *path) {
    char resolved[PATH_MAX];
    return realpath(path, resolved) != nullptr ? std::string(resolved) : std::string();
}

// A module loaded for the life of the process, under the module folder as it was named.
struct registered_module {
    std::string folder;
    const char *file = nullptr;
    std::string path;  // the file that was loaded, for messages
    hangul_runner::entry_points entry{};
    registered_module *next = nullptr;
};

// Guards the registry and every load. Neither is ever destroyed, so that opens and closes made
// by other objects' destructors at exit still find them.
std::mutex registry_lock;
registered_module *registry = nullptr;

registered_module *find_registered(const char *folder, const char *file) {
    for (registered_module *m = registry; m != nullptr; m = m->next) {
        if (std::strcmp(m->file, file) == 0 && m->folder == folder) return m;
    }
    return nullptr;
}

// What hangul_iconv_last_error says of a module file that was not loaded.
std::string load_failure_message(const std::string &path, const hangul_runner::load_result &r) {
    using hangul_runner::fault;
    const std::string cannot_load = "cannot load module " + path + ": ";
    const auto truncated = [&] { return cannot_load + "truncated: " + decimal(r.size) + " bytes, "; };
    switch (r.what) {
    case fault::none: break;
    case fault::cannot_stat:
    case fault::cannot_open: return "module " + path + ": " + errno_text(r.system_error);
    case fault::not_regular: return cannot_load + "not a regular file";
    case fault::replaced_while_opened: return cannot_load + "the file was replaced while it was opened";
    case fault::not_elf: return cannot_load + "not an ELF file";
    case fault::shorter_than_header: return truncated() + "shorter than its ELF header";
    case fault::foreign_elf: return cannot_load + "an ELF file of another word size or byte order";
    case fault::malformed_header: return cannot_load + "malformed ELF header";
    case fault::cannot_read_program_headers:
        return cannot_load + "cannot read its program headers: " + errno_text(r.system_error);
    case fault::shrunk_while_read: return cannot_load + "truncated while it was read";
    case fault::truncated: return truncated() + "where its ELF headers describe " + decimal(r.described);
    case fault::load_failed: return cannot_load + (r.loader_message != nullptr ? r.loader_message : "unknown error");
    case fault::replaced_while_loaded: return cannot_load + "the file was replaced while it was loaded";
    case fault::lacks_entry_point: return "module " + path + " lacks the entry point " + r.missing_entry;
    case fault::open_failed: return open_failure_message(path, r.system_error);
    case fault::not_as_promised: return cannot_load + "not the module its name promises: it converts a probe otherwise";
    }
    return {};
}

// Loads module_file from the folder named folder (absolute, or relative to the working folder)
// with its first handle open, and registers it; a module whose open fails is unloaded again.
bool load_and_open(const char *folder, bool from_variable, const char *module_file, hangul_runner::module_role role,
                   loaded_module &module, open_failure &failure) {
    auto entry = std::make_unique<registered_module>();
    entry->folder = folder;
    entry->file = module_file;
    const std::string resolved = real_path(folder);
    if (resolved.empty()) {
        const int e = errno;
        const std::string origin = from_variable ? std::string(" (from ") + module_dir_variable + ")" : "";
        failure = {e, "module folder " + std::string(folder) + origin + ": " + errno_text(e)};
        return false;
    }
    entry->path = resolved + "/" + module_file;
    const hangul_runner::load_result loaded =
        hangul_runner::load_module(entry->path.c_str(), hangul_runner::host_descriptor_folder, role);
    if (loaded.library == nullptr) {
        failure = {loaded.error_number, load_failure_message(entry->path, loaded)};
        return false;
    }
    entry->entry = loaded.entry;
    module = {loaded.entry.convert, loaded.entry.close, loaded.handle};
    entry->next = registry;
    registry = entry.release();
    return true;
}

}  // namespace

bool open_module(const char *module_file, hangul_runner::module_role role, loaded_module &module,
                 open_failure &failure) {
    const char *variable = secure_getenv(module_dir_variable);
    const bool from_variable = variable != nullptr && *variable != '\0';
    const char *folder = from_variable ? variable : own_module_folder;
    if (*folder == '\0') {
        failure = {ENOENT, "cannot find the module folder: the library cannot locate its own file"};
        return false;
    }
    // A relative folder is known by its real path, since the working folder may change.
    std::string resolved;
    if (*folder != '/' && !(resolved = real_path(folder)).empty()) folder = resolved.c_str();

    const registered_module *loaded = nullptr;
    {
        const std::lock_guard<std::mutex> hold(registry_lock);
        loaded = find_registered(folder, module_file);
        if (loaded == nullptr) return load_and_open(folder, from_variable, module_file, role, module, failure);
    }
    // A registered module never changes and is never released.
    void *state = loaded->entry.open();
    if (state == ICV_FAILED_HANDLE) {
        const int e = errno;
        failure = {e, open_failure_message(loaded->path, e)};
        return false;
    }
    module = {loaded->entry.convert, loaded->entry.close, state};
    return true;
}

void close_module(loaded_module &module) {
    module.close(module.state);
    module = {};
}

}  // namespace hangul_iconv_host
