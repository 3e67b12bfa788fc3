// The readiness notice to an abstract socket name, which the program test (a path) does not reach.
#include "SystemdNotice.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/time.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <string>

TEST(SystemdNotice, SendsTheStateToAnAbstractSocketName)
{
    const std::string name = "qelsp-notify-test-" + std::to_string(getpid());
    const int manager = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(manager, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path + 1, name.data(), name.size());
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    ASSERT_EQ(bind(manager, reinterpret_cast<sockaddr*>(&address), length), 0);
    timeval limit{10, 0};
    setsockopt(manager, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);

    setenv("NOTIFY_SOCKET", ("@" + name).c_str(), 1);
    EXPECT_EQ(qelsp::NotifySystemd("READY=1"), "");
    unsetenv("NOTIFY_SOCKET");

    char message[64] = {};
    const ssize_t got = recv(manager, message, sizeof message, 0);
    close(manager);
    EXPECT_EQ(std::string(message, got > 0 ? static_cast<size_t>(got) : 0), "READY=1");
}
