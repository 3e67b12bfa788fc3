// The driver boundary without a driver: missing arguments and a device node that cannot be opened.
#include "IoFixture.h"
#include "Ioctl.h"

#include <cerrno>
#include <functional>
#include <sys/stat.h>

namespace
{
// Without an argument structure the wrapper answers -22 itself: a call that reached the kernel
// with descriptor -1 would give -1 and set errno.
TEST(IoctlTest, MissingArgumentGivesMinus22WithoutCallingTheDriver)
{
    const std::vector<std::pair<const char*, std::function<int()>>> wrappers = {
        {"SvcpRequest", [] { return CIoctl::SvcpRequest(-1, nullptr); }},
        {"SvcpRequestResponse", [] { return CIoctl::SvcpRequestResponse(-1, nullptr); }},
        {"SvcpReadPrivatePortByte", [] { return CIoctl::SvcpReadPrivatePortByte(-1, nullptr); }},
        {"SvcpWritePrivatePortByte", [] { return CIoctl::SvcpWritePrivatePortByte(-1, nullptr); }},
        {"SvcpGetStatistics", [] { return CIoctl::SvcpGetStatistics(-1, nullptr); }},
        {"SvcpGetRawSmbios", [] { return CIoctl::SvcpGetRawSmbios(-1, nullptr); }},
    };
    for (const auto& wrapper : wrappers)
    {
        errno = 0;
        EXPECT_EQ(-22, wrapper.second()) << wrapper.first;
        EXPECT_EQ(0, errno) << wrapper.first;
    }
    // The same descriptor with a structure does reach the kernel, which refuses it.
    _SVCP_PACKET packet = {};
    EXPECT_EQ(-1, CIoctl::SvcpRequestResponse(-1, &packet));
    EXPECT_EQ(EBADF, errno);
}

class MissingDeviceTest : public IoUnitTest
{
protected:
    void SetUp() override
    {
        struct stat status;
        if (stat(SVCP_DEVICE_PATH, &status) == 0)
            GTEST_SKIP() << SVCP_DEVICE_PATH << " exists here";
    }
};

TEST_F(MissingDeviceTest, OpenFailureIsLoggedInHexAndLeavesTheDeviceClosed)
{
    EXPECT_EQ(SC_DRIVER_OPEN_FAILED, m_Unit.Initialise());
    EXPECT_EQ(-1, m_Unit.GetFileDesc());
    EXPECT_TRUE(m_Log.Contains(LOG_ERROR, "Open device /dev/qelsvcp failed, errno=0x00000002"));
    EXPECT_FALSE(m_Log.Contains("CIOUnit::Initialise - Initialised Ok"));
}
}
