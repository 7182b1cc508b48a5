// A conversion opened through the host library by encoding names, as users open one.
#pragma once

#include <stdexcept>
#include <string>

#include "conversion.hpp"
#include "hangul_iconv.h"

namespace hangul_test {

class host_conversion {
  public:
    host_conversion(const char *tocode, const char *fromcode) : cd_(hangul_iconv_open(tocode, fromcode)) {
        if (cd_ == HANGUL_ICONV_FAILED_HANDLE)
            throw std::runtime_error(std::string("hangul_iconv_open: ") + hangul_iconv_last_error());
    }
    host_conversion(const host_conversion &) = delete;
    host_conversion &operator=(const host_conversion &) = delete;
    ~host_conversion() { hangul_iconv_close(cd_); }

    iconv_call call() const {
        return [this](const char **in, std::size_t *in_left, char **out, std::size_t *out_left) {
            return hangul_iconv(cd_, const_cast<char **>(in), in_left, out, out_left);
        };
    }
    // The call with a module's result: 0 for a call that converted its whole input, however many
    // substitutes a //TRANSLIT conversion counted.
    iconv_call module_call() const {
        return [this](const char **in, std::size_t *in_left, char **out, std::size_t *out_left) {
            const std::size_t result = hangul_iconv(cd_, const_cast<char **>(in), in_left, out, out_left);
            return result == HANGUL_ICONV_FAILED_SIZE ? result : 0;
        };
    }

  private:
    hangul_iconv_t cd_;
};

}  // namespace hangul_test
