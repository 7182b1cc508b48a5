// What the replacement of a file keeps of the old one besides its owner, group and mode: its
// access control list and its extended attributes, which are one in Linux (an ACL is the
// attribute system.posix_acl_access).
#pragma once

#include <optional>
#include <string>

namespace hangul_iconv_cli {

// Gives the file open at `fd`, a fresh file in the same folder, the extended attributes of the
// file at `path`. Those that decide who may do what (system.*, the ACLs) and those any owner
// may set (user.*) are copied or the copy fails; those of security.* and trusted.* are copied
// where the caller may set them. An ACL that the fresh file inherited from its folder's default
// ACL and the old file lacks is removed. The file's capabilities (security.capability) are left
// to keep_capabilities, since writing the file clears them. Returns "" or what could not be
// kept, with the system's reason, for "cannot replace OUTPUT: ...".
std::string copy_extended_attributes(const std::string &path, int fd);

// The capabilities of the file at `path`, as copy_extended_attributes leaves them out: none, or
// the attribute's value.
std::optional<std::string> capabilities_of(const std::string &path);

// Gives the file at `fd` the capabilities read by capabilities_of, once it is written, where
// the caller may set them, as copy_extended_attributes does with the rest of security.*.
void keep_capabilities(int fd, const std::optional<std::string> &capabilities);

}  // namespace hangul_iconv_cli
