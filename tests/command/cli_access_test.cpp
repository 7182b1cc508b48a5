// Who may read an -o OUTPUT afterwards: a replaced file keeps its ACL and extended attributes
// (or the run refuses and leaves it as it was), and a new one gets the access that open(2)
// gives a new file, from the umask or the folder's default ACL. Run where setfacl works on the
// test's temporary folder.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "run_command.hpp"
#include "texts.hpp"

namespace {

using hangul_cli_test::ga_cp949;
using hangul_cli_test::ga_utf8;
using hangul_cli_test::read_file;
using hangul_cli_test::run_command;
using hangul_cli_test::temporary_folder;
using hangul_cli_test::write_file;

// Every extended attribute of a file (its ACLs among them), by name.
std::map<std::string, std::string> attributes_of(const std::string &path) {
    std::map<std::string, std::string> all;
    char names[65536];
    const ssize_t n = llistxattr(path.c_str(), names, sizeof names);
    for (ssize_t at = 0; at < n; at += static_cast<ssize_t>(std::strlen(names + at)) + 1) {
        char value[65536];
        const ssize_t size = lgetxattr(path.c_str(), names + at, value, sizeof value);
        all[names + at] = size >= 0 ? std::string(value, static_cast<std::size_t>(size)) : "(unreadable)";
    }
    return all;
}

mode_t mode_of(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool shell(const std::string &command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// Why ACLs or user attributes cannot be set in the folder, or "" when they can.
std::string why_no_acls(const temporary_folder &dir) {
    const std::string probe = dir.path("probe");
    write_file(probe, "");
    std::string why;
    if (!shell("setfacl -m u:65534:r " + probe)) why = "setfacl does not work in " + dir.path("") + " (no acl tools or no ACLs)";
    else if (setxattr(probe.c_str(), "user.probe", "1", 1, 0) != 0)
        why = "no user extended attributes in " + dir.path("") + ": " + std::strerror(errno);
    unlink(probe.c_str());
    return why;
}

// The umask for one scope, for the command that the test runs.
class scoped_umask {
public:
    explicit scoped_umask(mode_t mask) : saved_(umask(mask)) {}
    ~scoped_umask() { umask(saved_); }

private:
    mode_t saved_;
};

TEST(output_access, a_replaced_file_keeps_its_acl_and_extended_attributes) {
    const temporary_folder dir;
    if (const std::string why = why_no_acls(dir); !why.empty()) GTEST_SKIP() << why;
    struct access_case {
        const char *name;
        mode_t mode;
        const char *acl;         // for setfacl -m, or "" for none
        bool folder_default;     // the folder has a default ACL that a new file would inherit
    };
    const access_case cases[] = {
        // The owning group may not read it, one other user may: a mode copied alone would let the group in.
        {"acl narrower than the group bits", 0600, "u:65534:r", false},
        {"acl with a mask", 0640, "u:65534:rw,g:65534:rw,m::r", false},
        {"no acl", 0640, "", false},
        {"no acl, in a folder whose default acl a new file inherits", 0600, "", true},
        {"acl in a folder with another default acl", 0600, "u:65534:r", true},
    };
    for (const access_case &c : cases) {
        SCOPED_TRACE(c.name);
        const temporary_folder folder;
        const std::string path = folder.path("text");
        write_file(path, "A" + ga_cp949);
        ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
        if (*c.acl != '\0') {
            ASSERT_TRUE(shell(std::string("setfacl -m ") + c.acl + " " + path));
        }
        ASSERT_EQ(setxattr(path.c_str(), "user.origin", "scanner 7", 9, 0), 0);
        ASSERT_EQ(setxattr(path.c_str(), "user.empty", "", 0, 0), 0);
        if (c.folder_default) {
            ASSERT_TRUE(shell("setfacl -d -m u:65534:rwx,g::rwx,o::rwx " + folder.path("")));
        }
        const auto before = attributes_of(path);
        const mode_t mode = mode_of(path);

        const auto r = run_command({"-f", "CP949", "-t", "UTF-8", "-o", path, path});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(path), "A" + ga_utf8);
        EXPECT_EQ(attributes_of(path), before);
        EXPECT_EQ(mode_of(path), mode);
    }
}

TEST(output_access, a_new_file_gets_what_open_gives_a_new_file) {
    const temporary_folder dir;
    if (const std::string why = why_no_acls(dir); !why.empty()) GTEST_SKIP() << why;
    write_file(dir.path("in"), ga_cp949);
    for (const bool folder_default : {false, true}) {
        for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}}) {
            SCOPED_TRACE(std::string(folder_default ? "default acl" : "no default acl") + ", umask " + std::to_string(mask));
            const temporary_folder folder;
            if (folder_default) {
                ASSERT_TRUE(shell("setfacl -d -m u:65534:rw,g::r,o::- " + folder.path("")));
            }
            const scoped_umask umask_for_the_command(mask);
            const int reference = open(folder.path("reference").c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
            ASSERT_GE(reference, 0);
            close(reference);

            const auto r = run_command({"-f", "CP949", "-t", "UTF-8", "-o", folder.path("new"), dir.path("in")});
            EXPECT_EQ(r.status, 0) << r.err;
            EXPECT_EQ(mode_of(folder.path("new")), mode_of(folder.path("reference")));
            EXPECT_EQ(attributes_of(folder.path("new")), attributes_of(folder.path("reference")));
        }
    }
}

// An attribute that cannot be set on the replacement, as on a full file system, stops the run
// before it converts anything.
TEST(output_access, an_attribute_that_cannot_be_kept_leaves_the_file_as_it_was) {
    const temporary_folder dir;
    if (const std::string why = why_no_acls(dir); !why.empty()) GTEST_SKIP() << why;
    const std::string path = dir.path("text");
    write_file(path, "precious");
    ASSERT_EQ(setxattr(path.c_str(), "user.origin", "scanner 7", 9, 0), 0);
    const auto before = attributes_of(path);
    write_file(dir.path("in"), ga_cp949);

    setenv("LD_PRELOAD", HANGUL_FAILING_USER_XATTRS, 1);
    const char *sanitizer_options = std::getenv("ASAN_OPTIONS");
    const std::string saved_options = sanitizer_options != nullptr ? sanitizer_options : "";
    setenv("ASAN_OPTIONS", (saved_options + ":verify_asan_link_order=0").c_str(), 1);  // the fixture comes first
    const auto r = run_command({"-f", "CP949", "-t", "UTF-8", "-o", path, dir.path("in")});
    unsetenv("LD_PRELOAD");
    if (sanitizer_options != nullptr) setenv("ASAN_OPTIONS", saved_options.c_str(), 1);
    else unsetenv("ASAN_OPTIONS");

    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "hangul-iconv: cannot replace " + path +
                         ": its extended attribute user.origin cannot be kept: No space left on device\n");
    EXPECT_EQ(read_file(path), "precious");
    EXPECT_EQ(attributes_of(path), before);
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"in", "text"})) << "a temporary file was left behind";
}

// File capabilities (which writing a file clears) are kept where the caller may set them, and
// dropped, not refused, where it may not: a file of one's own that root gave capabilities.
TEST(output_access, capabilities_are_kept_where_the_caller_may_set_them) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to give a file capabilities";
    const temporary_folder dir;
    if (const std::string why = why_no_acls(dir); !why.empty()) GTEST_SKIP() << why;
    ASSERT_EQ(chmod(dir.path("").c_str(), 0777), 0);
    // Version 2 capabilities, little-endian: CAP_NET_BIND_SERVICE permitted and effective.
    const std::string capability("\x01\x00\x00\x02\x00\x04\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 20);
    for (const bool as_root : {true, false}) {
        SCOPED_TRACE(as_root ? "root" : "the owner");
        const std::string path = dir.path(as_root ? "roots" : "owners");
        write_file(path, ga_cp949);
        ASSERT_EQ(chown(path.c_str(), 65534, 65534), 0);
        ASSERT_EQ(setxattr(path.c_str(), "user.origin", "scanner 7", 9, 0), 0);
        ASSERT_EQ(setxattr(path.c_str(), "security.capability", capability.data(), capability.size(), 0), 0);
        const std::vector<std::string> args{"-f", "CP949", "-t", "UTF-8", "-o", path, path};
        const auto r = as_root ? run_command(args) : hangul_cli_test::run_command_as(65534, 65534, args);
        if (r.status == 127) GTEST_SKIP() << "the command cannot be run as user 65534";
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(read_file(path), ga_utf8);
        auto expected = std::map<std::string, std::string>{{"user.origin", "scanner 7"}};
        if (as_root) expected["security.capability"] = capability;
        EXPECT_EQ(attributes_of(path), expected);
    }
}

}  // namespace
