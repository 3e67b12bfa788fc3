#include "PrivateFile.h"

#include <endian.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace qelsp::cimxml
{
namespace
{
// Far more entries than a private file has; a longer list is refused unread.
constexpr std::size_t kLongestList = 32;
constexpr unsigned kWrite = 02;

enum class List
{
    None,    // no access list: the mode says who may read and write
    Private, // a list that lets no one but the owner and this process's user read, nor them write
    Open,    // a list that lets someone else in, or one that cannot be read
};

struct Entry
{
    std::uint16_t tag;
    std::uint16_t perm;
    std::uint32_t id;
};

bool EntryIsPrivate(const Entry& entry)
{
    switch (entry.tag)
    {
    case ACL_USER_OBJ:
    case ACL_MASK:
        return true; // the owner's own bits are checked with the mode; the mask widens nothing
    case ACL_USER:
        return entry.perm == 0 || (entry.id == geteuid() && (entry.perm & kWrite) == 0);
    default:
        return entry.perm == 0; // the owning group, named groups, everyone else
    }
}

List AccessList(int fd)
{
    unsigned char raw[sizeof(posix_acl_xattr_header) + kLongestList * sizeof(posix_acl_xattr_entry)];
    const ssize_t length = fgetxattr(fd, "system.posix_acl_access", raw, sizeof raw);
    if (length < 0)
        return errno == ENODATA || errno == ENOTSUP ? List::None : List::Open;
    const auto size = static_cast<std::size_t>(length);
    std::uint32_t version = 0;
    if (size < sizeof version || (size - sizeof version) % sizeof(Entry) != 0)
        return List::Open;
    std::memcpy(&version, raw, sizeof version);
    if (le32toh(version) != POSIX_ACL_XATTR_VERSION)
        return List::Open;
    for (std::size_t at = sizeof version; at < size; at += sizeof(Entry))
    {
        Entry entry{};
        std::memcpy(&entry, raw + at, sizeof entry);
        entry = {le16toh(entry.tag), le16toh(entry.perm), le32toh(entry.id)};
        if (!EntryIsPrivate(entry))
            return List::Open;
    }
    return List::Private;
}
}

std::string WhyNotPrivate(int fd, const struct stat& status)
{
    if (status.st_uid != 0 && status.st_uid != geteuid())
        return "owned by uid " + std::to_string(status.st_uid) + ", neither root nor this process's user (chown root)";
    const mode_t others = status.st_mode & (S_IRWXG | S_IRWXO);
    if (others == 0)
        return "";
    // With an access list the group's bits are its mask, the most any named entry gets.
    if ((status.st_mode & (S_IWGRP | S_IRWXO)) == 0 && AccessList(fd) == List::Private)
        return "";
    return "readable or writable by other users, its group or everyone (chmod 0600)";
}
}
