// The public C API: opens a route by name, forwards single-module conversions to the module and
// runs chained ones through the pivot kept in the handle.
#include "hangul_iconv.h"

#include "chain.hpp"
#include "encodings.hpp"
#include "handles.hpp"
#include "module_loader.hpp"
#include "routes.hpp"

#include <cerrno>
#include <cstdint>
#include <memory>
#include <new>
#include <string>

using namespace hangul_iconv_host;

struct hangul_iconv_host::handle_state {
    static constexpr std::size_t pivot_size = 8192;

    encoding source = encoding::cp949;
    loaded_module module;
    bool chained = false;
    chain steps{};
    char pivot[pivot_size];
};

namespace {

thread_local std::string last_open_error;

const auto failed_handle = reinterpret_cast<hangul_iconv_t>(-1);

hangul_iconv_t fail_open(int error_number, std::string message) {
    last_open_error = std::move(message);
    errno = error_number;
    return failed_handle;
}

std::string quoted(const char *name) { return std::string("\"") + (name != nullptr ? name : "") + "\""; }

// Reports running out of memory without allocating: the message fits in the buffer that every
// string has of its own, and assigning never shrinks what the string already holds.
hangul_iconv_t fail_open_out_of_memory() noexcept {
    last_open_error.assign("out of memory");
    errno = ENOMEM;
    return failed_handle;
}

// The work of hangul_iconv_open. Building a message or a path may throw std::bad_alloc; nothing
// is loaded or held at a point where it can.
hangul_iconv_t open_conversion(const char *tocode, const char *fromcode) {
    const auto from = find_encoding(fromcode != nullptr ? fromcode : "");
    const auto to = find_encoding(tocode != nullptr ? tocode : "");
    const auto pair = [&] { return "conversion from " + quoted(fromcode) + " to " + quoted(tocode); };
    if (!from) return fail_open(EINVAL, pair() + " is not supported: unknown encoding " + quoted(fromcode));
    if (!to) return fail_open(EINVAL, pair() + " is not supported: unknown encoding " + quoted(tocode));
    const route *r = find_route(*from, *to);
    if (r == nullptr) return fail_open(EINVAL, pair() + " is not supported");

    auto cd = std::make_unique<handle_state>();
    open_failure failure;
    if (!open_module(r->module_file, cd->module, failure))
        return fail_open(failure.error_number, std::move(failure.message));
    cd->source = *from;
    const conversion_step module_step{cd->module.convert, cd->module.state};
    if (r->host_before != nullptr || r->host_after != nullptr) {
        cd->chained = true;
        cd->steps = r->host_before != nullptr
                        ? chain{{r->host_before, nullptr}, module_step, *from, cd->pivot, sizeof cd->pivot}
                        : chain{module_step, {r->host_after, nullptr}, *from, cd->pivot, sizeof cd->pivot};
    }
    const hangul_iconv_t handle = give_handle(cd.get());
    if (handle == nullptr) {
        close_module(cd->module);
        return fail_open_out_of_memory();
    }
    cd.release();
    last_open_error.clear();
    return handle;
}

}  // namespace

extern "C" {

hangul_iconv_t hangul_iconv_open(const char *tocode, const char *fromcode) {
    try {
        return open_conversion(tocode, fromcode);
    } catch (const std::bad_alloc &) {
        return fail_open_out_of_memory();
    }
}

size_t hangul_iconv(hangul_iconv_t handle, const char **inbuf, size_t *inbytesleft, char **outbuf,
                    size_t *outbytesleft) {
    handle_state *const cd = state_of_open_handle(handle);
    if (cd == nullptr) {
        errno = EBADF;
        return static_cast<size_t>(-1);
    }
    if (!cd->chained) return cd->module.convert(cd->module.state, inbuf, inbytesleft, outbuf, outbytesleft);
    return convert_chain(cd->steps, inbuf, inbytesleft, outbuf, outbytesleft);
}

size_t hangul_iconv_skip_invalid(hangul_iconv_t handle, const char **inbuf, size_t *inbytesleft) {
    const handle_state *const cd = state_of_open_handle(handle);
    if (cd == nullptr) {
        errno = EBADF;
        return static_cast<size_t>(-1);
    }
    if (inbuf == nullptr || *inbuf == nullptr) {
        errno = EINVAL;
        return static_cast<size_t>(-1);
    }
    if (*inbytesleft == 0) return 0;
    const size_t n = invalid_length(cd->source, reinterpret_cast<const unsigned char *>(*inbuf), *inbytesleft);
    *inbuf += n;
    *inbytesleft -= n;
    return n;
}

int hangul_iconv_close(hangul_iconv_t handle) {
    handle_state *const cd = take_back(handle);
    if (cd == nullptr) {
        errno = EBADF;
        return -1;
    }
    close_module(cd->module);
    delete cd;
    return 0;
}

const char *hangul_iconv_last_error(void) { return last_open_error.c_str(); }

const char *hangul_iconv_version(void) { return HANGUL_ICONV_VERSION_STRING; }

const char *const *hangul_iconv_encoding_names(size_t index) {
    return index < encoding_count ? encoding_names(static_cast<encoding>(index)) : nullptr;
}

int hangul_iconv_pair(size_t index, const char **fromcode, const char **tocode) {
    const auto all = routes();
    if (index >= all.size()) return -1;
    *fromcode = canonical_name(all[index].from);
    *tocode = canonical_name(all[index].to);
    return 0;
}

}  // extern "C"
