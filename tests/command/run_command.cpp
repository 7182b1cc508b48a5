#include "run_command.hpp"

#include <cstdlib>

namespace hangul_cli_test {

namespace {

// The commands inherit it: nothing in a test depends on the locale of whoever runs it.
[[maybe_unused]] const bool c_locale = setenv("LC_ALL", "C", 1) == 0;

process_result run(const std::vector<std::string> &args, const hangul_test::process_setup &setup) {
    return hangul_test::run_process(HANGUL_ICONV_COMMAND, args, setup);
}

}  // namespace

scoped_locale::scoped_locale(const char *name) { setenv("LC_ALL", name, 1); }
scoped_locale::~scoped_locale() { setenv("LC_ALL", "C", 1); }

process_result run_command(const std::vector<std::string> &args, const std::string &stdin_data, const stdout_target &out) {
    return run(args, {stdin_data, -1, out, {}, {}});
}

process_result run_command_on(int stdin_fd, const std::vector<std::string> &args, const stdout_target &out) {
    return run(args, {"", stdin_fd, out, {}, {}});
}

process_result run_command_as(uid_t user, gid_t group, const std::vector<std::string> &args, const std::string &stdin_data) {
    return run(args, {stdin_data, -1, stdout_target::captured(), hangul_test::user_ids{user, group}, {}});
}

process_result run_command_limited(const std::vector<resource_limit> &limits, const std::vector<std::string> &args) {
    return run(args, {"", -1, stdout_target::captured(), {}, limits});
}

running_process start_command(const std::vector<std::string> &args) {
    return hangul_test::start_process(HANGUL_ICONV_COMMAND, args);
}

}  // namespace hangul_cli_test
