/*
 * Opens iconv descriptors and runs programs for the gconv tests, both only after GCONV_PATH points
 * at the build tree.
 */
#include "gconv_support.hpp"

#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <stdexcept>

namespace hangul_gconv_test {

void use_build_tree() {
    static std::once_flag once;
    // Threads arriving together wait until the variable is set; the final 1 replaces an inherited
    // value.
    std::call_once(once, [] { setenv("GCONV_PATH", HANGUL_GCONV_DIR, 1); });
}

descriptor::descriptor(const std::string &to, const std::string &from) {
    use_build_tree();
    errno = 0;
    cd_ = iconv_open(to.c_str(), from.c_str());
    open_errno_ = is_open() ? 0 : errno;
}

descriptor::~descriptor() {
    if (is_open()) iconv_close(cd_);
}

hangul_test::iconv_call descriptor::call() const {
    // Copies the handle, not the descriptor, so the callable must not be used after the descriptor
    // is destroyed.
    return [cd = cd_](const char **in, std::size_t *in_left, char **out, std::size_t *out_left) {
        return iconv(cd, const_cast<char **>(in), in_left, out, out_left);
    };
}

hangul_test::outcome convert(const std::string &to, const std::string &from, const hangul_test::bytes &input) {
    const descriptor cd(to, from);
    if (!cd.is_open()) throw std::runtime_error("iconv_open(" + to + ", " + from + ") failed");
    // Three input bytes get 8 * 3 + 16 = 40 bytes of room; empty input still gets 16.
    return hangul_test::call_on_heap_copies(cd.call(), input, 8 * input.size() + 16);
}

hangul_test::process_result run_program(const std::string &program, const std::vector<std::string> &args) {
    use_build_tree();
    return hangul_test::run_process(program, args);
}

hangul_test::bytes to_bytes(const std::string &s) { return {s.begin(), s.end()}; }

}  // namespace hangul_gconv_test
