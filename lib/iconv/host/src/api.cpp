// The public C API: opens a route by name, forwards single-module conversions to the module and
// runs chained ones through the pivot kept in the handle.
#include "hangul_iconv.h"

#include "chain.hpp"
#include "encodings.hpp"
#include "module_loader.hpp"
#include "routes.hpp"

#include <cerrno>
#include <cstdint>
#include <new>
#include <string>

using namespace hangul_iconv_host;

struct hangul_iconv_state {
    static constexpr std::uint32_t live_magic = 0x48494356;  // "HICV"
    static constexpr std::size_t pivot_size = 8192;

    std::uint32_t magic = live_magic;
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

bool is_live(hangul_iconv_t cd) {
    return cd != nullptr && cd != failed_handle && cd->magic == hangul_iconv_state::live_magic;
}

std::string quoted(const char *name) { return std::string("\"") + (name != nullptr ? name : "") + "\""; }

}  // namespace

extern "C" {

hangul_iconv_t hangul_iconv_open(const char *tocode, const char *fromcode) {
    const auto from = find_encoding(fromcode != nullptr ? fromcode : "");
    const auto to = find_encoding(tocode != nullptr ? tocode : "");
    const std::string pair = "conversion from " + quoted(fromcode) + " to " + quoted(tocode);
    if (!from) return fail_open(EINVAL, pair + " is not supported: unknown encoding " + quoted(fromcode));
    if (!to) return fail_open(EINVAL, pair + " is not supported: unknown encoding " + quoted(tocode));
    const route *r = find_route(*from, *to);
    if (r == nullptr) return fail_open(EINVAL, pair + " is not supported");

    auto *cd = new (std::nothrow) hangul_iconv_state;
    if (cd == nullptr) return fail_open(ENOMEM, pair + ": out of memory");
    open_failure failure;
    if (!load_module(r->module_file, cd->module, failure)) {
        delete cd;
        return fail_open(failure.error_number, std::move(failure.message));
    }
    cd->source = *from;
    const conversion_step module_step{cd->module.convert, cd->module.state};
    if (r->host_before != nullptr || r->host_after != nullptr) {
        cd->chained = true;
        cd->steps = r->host_before != nullptr
                        ? chain{{r->host_before, nullptr}, module_step, *from, cd->pivot, sizeof cd->pivot}
                        : chain{module_step, {r->host_after, nullptr}, *from, cd->pivot, sizeof cd->pivot};
    }
    return cd;
}

size_t hangul_iconv(hangul_iconv_t cd, const char **inbuf, size_t *inbytesleft, char **outbuf,
                    size_t *outbytesleft) {
    if (!is_live(cd)) {
        errno = EBADF;
        return static_cast<size_t>(-1);
    }
    if (!cd->chained) return cd->module.convert(cd->module.state, inbuf, inbytesleft, outbuf, outbytesleft);
    return convert_chain(cd->steps, inbuf, inbytesleft, outbuf, outbytesleft);
}

size_t hangul_iconv_skip_invalid(hangul_iconv_t cd, const char **inbuf, size_t *inbytesleft) {
    if (!is_live(cd)) {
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

int hangul_iconv_close(hangul_iconv_t cd) {
    if (!is_live(cd)) {
        errno = EBADF;
        return -1;
    }
    unload_module(cd->module);
    cd->magic = 0;
    delete cd;
    return 0;
}

const char *hangul_iconv_last_error(void) { return last_open_error.c_str(); }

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
