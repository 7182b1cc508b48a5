// A text fed through successive calls as a streaming caller feeds it, resuming after EINVAL and
// E2BIG, in pieces of sizes that the caller chooses.
#pragma once

#include <cstddef>
#include <vector>

#include "outcome.hpp"

namespace hangul_test {

// Where a conversion fed in pieces ended: all the output of every call, the input offset where
// it stopped and the error it stopped on (0 for the end of the text).
struct streamed {
    bytes output;
    std::size_t consumed = 0;
    int error = 0;
    bool operator==(const streamed &) const = default;
};

// Feeds text through successive calls. Each call sees the input up to a window end and has the
// output room left over from the call before. After EINVAL short of the end of the text, or a
// call that converted its whole window, the window grows by the next chunk size; after E2BIG
// the room grows by the next chunk size. Chunk sizes are used in turn, each plus one so that
// every piece holds something; with no chunk sizes the first call gets everything.
streamed convert_in_chunks(const iconv_call &call, const bytes &text,
                           const std::vector<std::size_t> &chunks);

// The same ending as one call with unlimited room and the whole text would give.
streamed as_streamed(const outcome &one_call);

}  // namespace hangul_test
