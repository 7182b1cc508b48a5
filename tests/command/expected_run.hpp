// A run of the command on standard input with what it must give, checked as given and with -s.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_command.hpp"

namespace hangul_cli_test {

struct expected_run {
    std::vector<std::string> args;
    std::string input;
    int status;
    std::string output;
    std::string message;  // after "hangul-iconv: standard input: ", or "" for none
};

// The same status and output with -s and without, and the message unless -s silences it: a
// warning, which an error's "cannot ..." is not.
inline void expect_with_and_without_silent(const expected_run &c) {
    for (const bool silent : {false, true}) {
        std::vector<std::string> args = c.args;
        if (silent) args.push_back("-s");
        SCOPED_TRACE(testing::PrintToString(args));
        const auto r = run_command(args, c.input);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.output);
        const bool warning = c.message.rfind("cannot", 0) != 0;
        EXPECT_EQ(r.err, c.message.empty() || (silent && warning) ? "" : "hangul-iconv: standard input: " + c.message + "\n");
    }
}

}  // namespace hangul_cli_test
