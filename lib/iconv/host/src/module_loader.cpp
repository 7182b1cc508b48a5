#include "module_loader.hpp"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace hangul_iconv_host {

namespace {

constexpr const char *module_dir_variable = "HANGUL_ICONV_MODULE_DIR";
constexpr const char *module_subdir = "hangul-iconv";

std::string errno_text(int error_number) { return std::strerror(error_number); }

// The folder beside the file that holds this library, so that the build tree and every
// install prefix work alike; the environment variable overrides it, except in set-user-ID
// programs, where secure_getenv hides it.
bool find_module_folder(std::string &folder, open_failure &failure) {
    std::string candidate;
    std::string origin;
    if (const char *dir = secure_getenv(module_dir_variable); dir != nullptr && *dir != '\0') {
        candidate = dir;
        origin = std::string(" (from ") + module_dir_variable + ")";
    } else {
        Dl_info info{};
        if (dladdr(reinterpret_cast<void *>(&find_module_folder), &info) == 0 || info.dli_fname == nullptr) {
            failure = {ENOENT, "cannot find the module folder: the library cannot locate its own file"};
            return false;
        }
        candidate = info.dli_fname;
        const auto slash = candidate.rfind('/');
        candidate = (slash == std::string::npos ? std::string(".") : candidate.substr(0, slash)) + "/" + module_subdir;
    }
    char resolved[PATH_MAX];
    if (realpath(candidate.c_str(), resolved) == nullptr) {
        const int e = errno;
        failure = {e, "module folder " + candidate + origin + ": " + errno_text(e)};
        return false;
    }
    folder = resolved;
    return true;
}

template <typename Fn>
bool resolve(void *library, const char *symbol, Fn *&fn) {
    fn = reinterpret_cast<Fn *>(dlsym(library, symbol));
    return fn != nullptr;
}

}  // namespace

bool load_module(const char *module_file, loaded_module &module, open_failure &failure) {
    std::string path;
    if (!find_module_folder(path, failure)) return false;
    path += "/";
    path += module_file;

    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        const int e = errno;
        failure = {e, "module " + path + ": " + errno_text(e)};
        return false;
    }
    void *library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        const char *text = dlerror();
        failure = {ELIBBAD, "cannot load module " + path + ": " + (text != nullptr ? text : "unknown error")};
        return false;
    }
    icv_open_fn *open = nullptr;
    loaded_module m;
    m.library = library;
    const char *missing = !resolve(library, "_icv_open", open)       ? "_icv_open"
                          : !resolve(library, "_icv_iconv", m.convert) ? "_icv_iconv"
                          : !resolve(library, "_icv_close", m.close)   ? "_icv_close"
                                                                       : nullptr;
    if (missing != nullptr) {
        dlclose(library);
        failure = {ELIBBAD, "module " + path + " lacks the entry point " + missing};
        return false;
    }
    m.state = open();
    if (m.state == ICV_FAILED_HANDLE) {
        const int e = errno;
        dlclose(library);
        failure = {e, "module " + path + ": _icv_open failed: " + errno_text(e)};
        return false;
    }
    module = m;
    return true;
}

void unload_module(loaded_module &module) {
    module.close(module.state);
    dlclose(module.library);
    module = {};
}

}  // namespace hangul_iconv_host
