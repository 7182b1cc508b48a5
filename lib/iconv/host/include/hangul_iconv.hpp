// A thin C++ owner for a hangul_iconv_t: opens in the constructor, closes in the destructor.
// Needs C++11 or later.
#pragma once

#include "hangul_iconv.h"

#include <cstddef>

namespace hangul {

class iconv_handle {
public:
    // Opens a conversion from fromcode to tocode; check valid(), and on failure errno and
    // hangul_iconv_last_error(), as after hangul_iconv_open.
    iconv_handle(const char *tocode, const char *fromcode) : cd_(hangul_iconv_open(tocode, fromcode)) {}
    ~iconv_handle() { reset(); }

    iconv_handle(iconv_handle &&other) noexcept : cd_(other.cd_) { other.cd_ = failed(); }
    iconv_handle &operator=(iconv_handle &&other) noexcept {
        if (this != &other) {
            reset();
            cd_ = other.cd_;
            other.cd_ = failed();
        }
        return *this;
    }
    iconv_handle(const iconv_handle &) = delete;
    iconv_handle &operator=(const iconv_handle &) = delete;

    bool valid() const { return cd_ != failed(); }
    explicit operator bool() const { return valid(); }
    hangul_iconv_t get() const { return cd_; }

    // hangul_iconv on this handle.
    std::size_t convert(char **inbuf, std::size_t *inbytesleft, char **outbuf, std::size_t *outbytesleft) {
        return hangul_iconv(cd_, inbuf, inbytesleft, outbuf, outbytesleft);
    }
    // hangul_iconv_skip_invalid on this handle.
    std::size_t skip_invalid(char **inbuf, std::size_t *inbytesleft) {
        return hangul_iconv_skip_invalid(cd_, inbuf, inbytesleft);
    }
    // hangul_iconv_substitutions on this handle.
    std::size_t substitutions() const { return hangul_iconv_substitutions(cd_); }
    // hangul_iconv_omitted on this handle.
    int omitted(std::size_t *invalid, std::size_t *without_counterpart, std::size_t *first_offset) const {
        return hangul_iconv_omitted(cd_, invalid, without_counterpart, first_offset);
    }
    // hangul_iconv_unconvertible on this handle.
    int unconvertible(const char *in, std::size_t inbytesleft, unsigned long *code) const {
        return hangul_iconv_unconvertible(cd_, in, inbytesleft, code);
    }
    // hangul_iconv_begin_piece on this handle.
    int begin_piece(const char *head, std::size_t head_size, bool output_begun) {
        return hangul_iconv_begin_piece(cd_, head, head_size, output_begun ? 1 : 0);
    }

private:
    static hangul_iconv_t failed() { return HANGUL_ICONV_FAILED_HANDLE; }
    void reset() {
        if (valid()) hangul_iconv_close(cd_);
        cd_ = failed();
    }

    hangul_iconv_t cd_;
};

}  // namespace hangul
