// The firmware's DMI files as the kernel publishes them, served from the terminal's profile.

#include "EmulatorTestSupport.h"

using namespace emutest;

namespace {

// An open failure comes back as text, so a comparison that fails prints the reason. Files longer
// than the 64-byte buffer are gathered over several reads.
std::string ReadWhole(const char* path)
{
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "open failed: " + std::string(std::strerror(errno));
    std::string text;
    char buffer[64];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(got));
    close(fd);
    return text;
}

class EmulatedDmiFiles : public EmulatorTest
{
};

TEST_F(EmulatedDmiFiles, FollowTheLoadedProfile)
{
    EXPECT_EQ(ReadWhole("/sys/class/dmi/id/bios_version"), "8D.31.07\n");
    EXPECT_EQ(ReadWhole("/sys/class/dmi/id/bios_vendor"), "Orvex Systems\n");
    EXPECT_EQ(ReadWhole("/sys/class/dmi/id/bios_date"), "06/14/2021\n");

    emulator->LoadProfile("entry");
    EXPECT_EQ(ReadWhole("/sys/class/dmi/id/bios_version").substr(0, 2), "84");
    emulator->Reset();
    // Reset returns to the default profile. The text must therefore come from the profile in force
    // when the file is opened, not from a copy made at start-up.
    EXPECT_EQ(ReadWhole("/sys/class/dmi/id/bios_version"), "8D.31.07\n");
}

TEST_F(EmulatedDmiFiles, AreReadOnly)
{
    for (const int flags : {O_WRONLY, O_RDWR})
    {
        errno = 0;
        EXPECT_EQ(open("/sys/class/dmi/id/bios_version", flags), -1);
        EXPECT_EQ(errno, EACCES);
    }
    const int fd = open("/sys/class/dmi/id/bios_version", O_RDONLY);
    ASSERT_GE(fd, 0);
    // Opening for reading succeeds, but the descriptor refuses writes, and the text read
    // afterwards is unchanged.
    EXPECT_EQ(write(fd, "X", 1), -1);
    close(fd);
    EXPECT_EQ(ReadWhole("/sys/class/dmi/id/bios_version"), "8D.31.07\n");
}

}  // namespace
