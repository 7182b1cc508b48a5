#include "module_file.hpp"

#include "module_check.hpp"

#include <dlfcn.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace hangul_gconv {

namespace {

// The folder of the bridge's own file, with links resolved, so that a bridge reached through a
// link (or a configuration file elsewhere) still finds the modules of its own installation.
bool bridge_folder(char (&folder)[PATH_MAX]) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&bridge_folder), &info) == 0 || info.dli_fname == nullptr) return false;
    if (realpath(info.dli_fname, folder) == nullptr) return false;
    char *slash = std::strrchr(folder, '/');
    if (slash == nullptr) return false;
    *slash = '\0';
    return true;
}

template <class Fn>
bool resolve(void *library, const char *name, Fn *&fn) {
    fn = reinterpret_cast<Fn *>(dlsym(library, name));
    return fn != nullptr;
}

}  // namespace

bool load_module(const char *file, module_file &m) {
    char folder[PATH_MAX];
    char path[PATH_MAX];
    if (!bridge_folder(folder)) return false;
    const int length = std::snprintf(path, sizeof path, "%s/%s/%s", folder, HANGUL_GCONV_MODULE_FOLDER, file);
    if (length < 0 || static_cast<std::size_t>(length) >= sizeof path) return false;

    void *library = hangul_module_check::load_checked(path, hangul_module_check::bridge_descriptor_folder).library;
    if (library == nullptr) return false;
    icv_open_fn *open = nullptr;
    module_file loaded{library, nullptr, nullptr, nullptr};
    if (resolve(library, "_icv_open", open) && resolve(library, "_icv_iconv", loaded.convert) &&
        resolve(library, "_icv_close", loaded.close)) {
        loaded.state = open();
        if (loaded.state != ICV_FAILED_HANDLE) {
            m = loaded;
            return true;
        }
    }
    dlclose(library);
    return false;
}

}  // namespace hangul_gconv
