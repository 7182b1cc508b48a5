/*
 * Gives tests a private folder whose lifetime is tied to an object, and moves whole files to and
 * from strings in binary mode, so bytes pass unchanged.
 */
#include "files.hpp"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace hangul_test {

temporary_folder::temporary_folder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "hangul-iconv-test-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern holds the real folder name afterwards.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder like " + pattern);
    path_ = pattern;
}

temporary_folder::~temporary_folder() {
    std::error_code ignored;
    // The error_code overload reports a failed removal without a filesystem exception, which must
    // not leave a destructor.
    std::filesystem::remove_all(path_, ignored);
}

std::vector<std::string> temporary_folder::entries() const {
    std::vector<std::string> names;
    for (const auto &e : std::filesystem::directory_iterator(path_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

void write_file(const std::string &path, const std::string &content) {
    // The unnamed stream is closed at the end of the statement, so the content is flushed before
    // returning.
    std::ofstream(path, std::ios::binary) << content;
}

}  // namespace hangul_test
