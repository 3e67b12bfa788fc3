#include "Credentials.h"

#include <gtest/gtest.h>

#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace
{
using qelsp::cimxml::Credentials;

constexpr uid_t kNobody = 65534;

// A file of "user:password" made with the given owner and mode; a symbolic link to it beside.
class PasswordFile
{
public:
    PasswordFile(mode_t mode, uid_t owner)
        : m_Path(testing::TempDir() + "credentials-" + std::to_string(getpid()) + "-" + std::to_string(++s_Count))
    {
        std::ofstream(m_Path) << "monitor:s3cret\n";
        chmod(m_Path.c_str(), mode);
        m_Owned = chown(m_Path.c_str(), owner, static_cast<gid_t>(-1)) == 0;
        symlink(m_Path.c_str(), Link().c_str());
    }
    ~PasswordFile()
    {
        unlink(Link().c_str());
        unlink(m_Path.c_str());
    }
    const std::string& Path() const { return m_Path; }
    std::string Link() const { return m_Path + ".link"; }
    bool Owned() const { return m_Owned; }

private:
    static inline int s_Count = 0;
    std::string m_Path;
    bool m_Owned = false;
};

TEST(Credentials, OnlyAPrivateFileOfRootOrOurOwnUserIsRead)
{
    struct Case
    {
        mode_t mode;
        uid_t owner;
        const char* refusal; // nullptr: accepted
    };
    const uid_t self = geteuid();
    const Case cases[] = {
        {0600, self, nullptr},
        {0400, self, nullptr}, // as systemd hands a credential to the unit's user
        {0640, self, "readable or writable by other users"},
        {0660, self, "readable or writable by other users"},
        {0620, self, "readable or writable by other users"},
        {0604, self, "readable or writable by other users"},
        {0600, kNobody, "neither root nor this process's user"},
        {0660, kNobody, "neither root nor this process's user"},
    };
    for (const Case& c : cases)
    {
        const PasswordFile file(c.mode, c.owner);
        // Only root can give a file away; other users check the modes alone.
        if (!file.Owned() && geteuid() != 0)
            continue;
        ASSERT_TRUE(file.Owned()) << "cannot give the file to uid " << c.owner;
        std::string error;
        const std::optional<Credentials> read = Credentials::Read(file.Path(), error);
        if (!c.refusal)
        {
            ASSERT_TRUE(read) << std::oct << c.mode << ": " << error;
            EXPECT_EQ(read->User(), "monitor");
            EXPECT_EQ(read->Password(), "s3cret");
            continue;
        }
        EXPECT_FALSE(read) << std::oct << c.mode << " uid " << std::dec << c.owner;
        EXPECT_NE(error.find(c.refusal), std::string::npos) << error;
        EXPECT_EQ(error.find("s3cret"), std::string::npos) << error;
    }
}

TEST(Credentials, ASymbolicLinkIsNotFollowed)
{
    const PasswordFile file(0600, geteuid());
    std::string error;
    EXPECT_FALSE(Credentials::Read(file.Link(), error));
    EXPECT_NE(error.find("a symbolic link"), std::string::npos) << error;
    EXPECT_TRUE(Credentials::Read(file.Path(), error)) << error;
}

// An access list in the kernel's form (x86 is little-endian, as the form is); false where the
// file system keeps none.
bool SetAccessList(const std::string& path, const std::vector<posix_acl_xattr_entry>& entries)
{
    const std::uint32_t version = POSIX_ACL_XATTR_VERSION;
    std::vector<unsigned char> raw(sizeof version + entries.size() * sizeof(posix_acl_xattr_entry));
    std::memcpy(raw.data(), &version, sizeof version);
    std::memcpy(raw.data() + sizeof version, entries.data(), entries.size() * sizeof(posix_acl_xattr_entry));
    return setxattr(path.c_str(), "system.posix_acl_access", raw.data(), raw.size(), 0) == 0;
}

// As systemd hands a credential to a unit's user on a file system with access lists: a file
// of root's, mode 0400, with an entry that lets that user read; stat then shows the mask as
// the group's bits (0440).
TEST(Credentials, AnAccessListLettingOnlyOurUserReadIsPrivate)
{
    const uint32_t self = geteuid();
    const uint32_t undefined = static_cast<uint32_t>(ACL_UNDEFINED_ID);
    const auto list = [&](uint16_t userPerm, uint32_t user, uint16_t groupPerm) {
        return std::vector<posix_acl_xattr_entry>{{ACL_USER_OBJ, 4, undefined}, {ACL_USER, userPerm, user},
                                                  {ACL_GROUP_OBJ, groupPerm, undefined},
                                                  {ACL_MASK, static_cast<uint16_t>(userPerm | groupPerm), undefined},
                                                  {ACL_OTHER, 0, undefined}};
    };
    struct Case
    {
        const char* what;
        std::vector<posix_acl_xattr_entry> entries;
        bool accepted;
    };
    const Case cases[] = {
        {"our user reads", list(4, self, 0), true},
        {"another user reads", list(4, kNobody, 0), false},
        {"the group reads", list(4, self, 4), false},
        {"our user writes", list(6, self, 0), false},
    };
    for (const Case& c : cases)
    {
        const PasswordFile file(0400, geteuid());
        if (!SetAccessList(file.Path(), c.entries))
        {
            ASSERT_EQ(errno, ENOTSUP) << c.what << ": " << std::strerror(errno);
            GTEST_SKIP() << testing::TempDir() << " keeps no access lists";
        }
        std::string error;
        EXPECT_EQ(Credentials::Read(file.Path(), error).has_value(), c.accepted) << c.what << ": " << error;
    }
}
}
