// What the tests of the gconv bridge share: the C library's iconv(3) pointed at the build
// tree's gconv folder (GCONV_PATH, set before the process opens its first conversion), an
// owner of a descriptor, and the C library's iconv(1) and the project's command run with it.
#pragma once

#include <iconv.h>

#include <string>
#include <vector>

#include "support/outcome.hpp"
#include "support/process.hpp"

namespace hangul_gconv_test {

// The names the bridge registers, and a suffix-free spelling of the C library's own CP949.
inline const std::string name = HANGUL_GCONV_NAME;
inline const std::string alias = HANGUL_GCONV_ALIAS;

// Sets GCONV_PATH to the build tree's gconv folder, once, before any conversion is opened.
void use_build_tree();

// A descriptor of iconv_open(to, from), closed with the object.
class descriptor {
  public:
    descriptor(const std::string &to, const std::string &from);
    descriptor(const descriptor &) = delete;
    descriptor &operator=(const descriptor &) = delete;
    ~descriptor();

    bool is_open() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
    int open_error() const { return open_errno_; }
    iconv_t get() const { return cd_; }
    hangul_test::iconv_call call() const;

  private:
    iconv_t cd_;
    int open_errno_;
};

// One whole conversion of input through a fresh descriptor in a single call with ample room.
hangul_test::outcome convert(const std::string &to, const std::string &from, const hangul_test::bytes &input);

// Runs program with args through the tests' runner, after pointing the C library at the build
// tree: standard input empty, both outputs captured.
hangul_test::process_result run_program(const std::string &program, const std::vector<std::string> &args);

hangul_test::bytes to_bytes(const std::string &s);

}  // namespace hangul_gconv_test
