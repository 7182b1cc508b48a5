#include "attributes.hpp"

#include <sys/xattr.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

namespace hangul_iconv_cli {

namespace {

constexpr const char *access_acl = "system.posix_acl_access";
constexpr const char *capabilities = "security.capability";

// Reads a list or a value whose size may change between asking and reading: `get` is called
// with no room for the size, then with that room, again while the attribute grew in between.
template <typename Get>
bool read_growing(std::vector<char> &into, Get get) {
    for (;;) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0) return false;
        into.resize(static_cast<std::size_t>(size));
        const ssize_t n = get(into.data(), into.size());
        if (n >= 0) {
            into.resize(static_cast<std::size_t>(n));
            return true;
        }
        if (errno != ERANGE) return false;
    }
}

// An attribute that the caller may not be allowed to set, and whose loss narrows what the file
// may do (capabilities, a security label set anew by the system) rather than who may read it.
bool kept_where_allowed(std::string_view name) {
    return name.starts_with("security.") || name.starts_with("trusted.");
}

bool not_allowed(int error_number) { return error_number == EPERM || error_number == EACCES || error_number == ENOTSUP; }

std::string attribute_named(std::string_view name) {
    if (name == access_acl) return "its access control list";
    if (name == "system.posix_acl_default") return "its default access control list";
    return "its extended attribute " + std::string(name);
}

// The names of a list as listxattr gives it, each ended by a null byte.
std::vector<std::string> split_names(const std::vector<char> &list) {
    std::vector<std::string> names;
    const std::string_view all(list.data(), list.size());
    for (std::size_t at = 0; at < all.size();) {
        const std::size_t end = std::min(all.find('\0', at), all.size());
        if (end > at) names.emplace_back(all.substr(at, end - at));
        at = end + 1;
    }
    return names;
}

std::string cannot_keep(std::string_view name, int error_number) {
    return attribute_named(name) + " cannot be kept: " + std::strerror(error_number);
}

}  // namespace

std::string copy_extended_attributes(const std::string &path, int fd) {
    std::vector<char> names;
    if (!read_growing(names, [&](char *list, std::size_t size) { return llistxattr(path.c_str(), list, size); })) {
        // A file system without extended attributes has none to keep, nor any to inherit.
        if (errno == ENOTSUP) return "";
        return std::string("its extended attributes cannot be read: ") + std::strerror(errno);
    }
    const std::vector<std::string> all = split_names(names);
    // First, so that an inherited list does not take the room of the old file's attributes.
    if (std::find(all.begin(), all.end(), access_acl) == all.end() && fremovexattr(fd, access_acl) != 0 &&
        errno != ENODATA && errno != ENOTSUP)
        return std::string("the access control list inherited from the folder cannot be removed: ") +
               std::strerror(errno);
    std::vector<char> value;
    for (const std::string &name : all) {
        if (name == capabilities) continue;
        if (!read_growing(value, [&](char *data, std::size_t size) { return lgetxattr(path.c_str(), name.c_str(), data, size); })) {
            if (errno == ENODATA) continue;  // removed since the list was read
            return cannot_keep(name, errno);
        }
        if (fsetxattr(fd, name.c_str(), value.data(), value.size(), 0) == 0) continue;
        const int error = errno;
        if (kept_where_allowed(name) && not_allowed(error)) continue;
        return cannot_keep(name, error);
    }
    return "";
}

std::optional<std::string> capabilities_of(const std::string &path) {
    std::vector<char> value;
    if (!read_growing(value, [&](char *data, std::size_t size) { return lgetxattr(path.c_str(), capabilities, data, size); }))
        return std::nullopt;
    return std::string(value.data(), value.size());
}

void keep_capabilities(int fd, const std::optional<std::string> &value) {
    if (value) fsetxattr(fd, capabilities, value->data(), value->size(), 0);  // or, not allowed, none
}

}  // namespace hangul_iconv_cli
