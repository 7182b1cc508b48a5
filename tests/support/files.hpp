// Files for tests: the one temporary folder, and whole files read and written.
#pragma once

#include <string>
#include <vector>

namespace hangul_test {

// A fresh folder in the system's temporary folder ($TMPDIR, or /tmp), removed with everything in
// it when the object goes. Throws std::runtime_error when it cannot be made.
class temporary_folder {
  public:
    temporary_folder();
    ~temporary_folder();
    temporary_folder(const temporary_folder &) = delete;
    temporary_folder &operator=(const temporary_folder &) = delete;

    const std::string &path() const { return path_; }
    // The path of `name` in the folder.
    std::string path(const std::string &name) const { return path_ + "/" + name; }
    // The names in the folder, sorted.
    std::vector<std::string> entries() const;

  private:
    std::string path_;
};

// The whole content of the file at path; empty when it cannot be read.
std::string read_file(const std::string &path);
// Makes the file at path hold content, and nothing else.
void write_file(const std::string &path, const std::string &content);

}  // namespace hangul_test
