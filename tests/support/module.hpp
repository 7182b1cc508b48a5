// Test access to a built module: loads the plug-in file with dlopen and resolves its symbols,
// as a host framework does, so the tests exercise exactly what users load.
#pragma once

#include <dlfcn.h>

#include <stdexcept>
#include <string>

#include "conversion.hpp"

#include "icv_plugin.h"

namespace hangul_test {

class module {
  public:
    explicit module(const std::string &path) : dl_(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (!dl_) throw std::runtime_error("cannot load " + path + ": " + dlerror());
        open = symbol<icv_open_fn>(ICV_OPEN_SYMBOL);
        iconv = symbol<icv_iconv_fn>(ICV_ICONV_SYMBOL);
        close = symbol<icv_close_fn>(ICV_CLOSE_SYMBOL);
    }
    module(const module &) = delete;
    module &operator=(const module &) = delete;
    ~module() { dlclose(dl_); }

    template <class T>
    T *symbol(const char *name) const {
        void *address = dlsym(dl_, name);
        if (!address) throw std::runtime_error(std::string("missing symbol ") + name);
        return reinterpret_cast<T *>(address);
    }

    icv_open_fn *open;
    icv_iconv_fn *iconv;
    icv_close_fn *close;

  private:
    void *dl_;
};

// One conversion handle of a loaded module, open for the object's lifetime.
class open_handle {
  public:
    explicit open_handle(const module &mod) : mod_(mod), handle_(mod.open()) {
        if (handle_ == ICV_FAILED_HANDLE) throw std::runtime_error("_icv_open failed");
    }
    open_handle(const open_handle &) = delete;
    open_handle &operator=(const open_handle &) = delete;
    ~open_handle() { mod_.close(handle_); }

    void *get() const { return handle_; }
    iconv_call call() const {
        return [this](const char **in, std::size_t *in_left, char **out, std::size_t *out_left) {
            return mod_.iconv(handle_, in, in_left, out, out_left);
        };
    }
    outcome run(const bytes &input, std::size_t room) const { return convert_once(call(), input, room); }

  private:
    const module &mod_;
    void *handle_;
};

}  // namespace hangul_test
