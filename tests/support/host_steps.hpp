// The host's UTF-8 steps as iconv-style functions, for the tests and fuzz targets that drive them
// directly (they link the host's internals): UTF-8 to big-endian UCS-2, a character beyond
// U+FFFF becoming U+FFFD, and big-endian UCS-2 to UTF-8. A null input is a flush that does
// nothing; a stop sets errno as the module contract does.
#pragma once

#include <cerrno>
#include <cstddef>

#include "forms.hpp"

namespace hangul_test {

inline std::size_t call_host_step(hangul_runner::step_fn *step, void *state, const char **in, std::size_t *in_left,
                                  char **out, std::size_t *out_left) {
    if (in == nullptr || *in == nullptr) return 0;
    const hangul_runner::step_result r = step(state, reinterpret_cast<const hangul_runner::byte *>(*in), *in_left,
                                              reinterpret_cast<hangul_runner::byte *>(*out), *out_left);
    *in += r.consumed;
    *in_left -= r.consumed;
    *out += r.written;
    *out_left -= r.written;
    if (r.why == hangul_runner::stop::none) return 0;
    errno = hangul_runner::error_number(r.why);
    return static_cast<std::size_t>(-1);
}

inline hangul_iconv_host::form_step utf8_form_step() {
    hangul_iconv_host::form_step s(*hangul_iconv_host::form_of(hangul_iconv_host::encoding::utf8));
    s.substitute_unconvertible = true;
    return s;
}

inline std::size_t utf8_to_ucs2be(const char **in, std::size_t *in_left, char **out, std::size_t *out_left) {
    hangul_iconv_host::form_step s = utf8_form_step();
    return call_host_step(hangul_iconv_host::form_to_ucs2be, &s, in, in_left, out, out_left);
}

inline std::size_t ucs2be_to_utf8(const char **in, std::size_t *in_left, char **out, std::size_t *out_left) {
    hangul_iconv_host::form_step s = utf8_form_step();
    return call_host_step(hangul_iconv_host::ucs2be_to_form, &s, in, in_left, out, out_left);
}

}  // namespace hangul_test
