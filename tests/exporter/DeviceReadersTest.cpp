// The check that no other process reads the device: a second process holding a file open, the
// same file reached through a link, our own descriptors, and a small /proc of its own for the
// processes that cannot be checked and a hostile command name.
#include "DeviceReaders.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace
{
using qelsp::DeviceReaderScan;

std::string TemporaryDirectory()
{
    char path[] = "/tmp/qelsp-readers-XXXXXX";
    if (mkdtemp(path) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    return path;
}

// A child process with the file open until it is released.
class Holder
{
public:
    explicit Holder(const std::string& path)
    {
        int ready[2];
        int release[2];
        if (pipe(ready) != 0 || pipe(release) != 0)
            throw std::runtime_error("pipe failed");
        m_Pid = fork();
        if (m_Pid == 0)
        {
            prctl(PR_SET_NAME, "qel-holder");
            const int fd = open(path.c_str(), O_RDWR);
            char byte = fd >= 0 ? 'y' : 'n';
            close(ready[0]);
            close(release[1]);
            (void)!write(ready[1], &byte, 1);
            (void)!read(release[0], &byte, 1); // until the parent closes its end
            _exit(0);
        }
        close(ready[1]);
        close(release[0]);
        m_Release = release[1];
        char byte = 'n';
        m_bHolding = read(ready[0], &byte, 1) == 1 && byte == 'y';
        close(ready[0]);
    }
    ~Holder() { Release(); }

    void Release()
    {
        if (m_Release < 0)
            return;
        close(m_Release);
        m_Release = -1;
        waitpid(m_Pid, nullptr, 0);
    }
    pid_t Pid() const { return m_Pid; }
    bool Holding() const { return m_bHolding; }

private:
    pid_t m_Pid = -1;
    int m_Release = -1;
    bool m_bHolding = false;
};

struct Logged
{
    std::vector<std::string> lines;
    std::function<void(const std::string&)> Sink()
    {
        return [this](const std::string& line) { lines.push_back(line); };
    }
    bool Mentions(const std::string& text) const
    {
        for (const std::string& line : lines)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

TEST(DeviceReaders, AnotherProcessWithTheDeviceOpenIsNamedAndStopsTheStart)
{
    const std::string directory = TemporaryDirectory();
    const std::string device = directory + "/qelsvcp";
    const std::string link = directory + "/qelsvcp-link";
    std::ofstream(device).put('\0');
    ASSERT_EQ(symlink(device.c_str(), link.c_str()), 0);
    Holder holder(device);
    ASSERT_TRUE(holder.Holding());

    // Named by the node or by a link to it, as udev names devices.
    for (const std::string& path : {device, link})
    {
        SCOPED_TRACE(path);
        const DeviceReaderScan scan = qelsp::ScanDeviceReaders(path);
        ASSERT_EQ(scan.holders.size(), 1u);
        EXPECT_EQ(scan.holders[0].pid, holder.Pid());
        EXPECT_EQ(scan.holders[0].command, "qel-holder");

        Logged refused;
        EXPECT_FALSE(qelsp::MayReadDevice(scan, path, false, refused.Sink()));
        EXPECT_TRUE(refused.Mentions("another process (PID " + std::to_string(holder.Pid()) + ", qel-holder) has " +
                                     path + " open: only one reader may poll the service processor; stop it, or "
                                            "pass --force"));
        Logged forced;
        EXPECT_TRUE(qelsp::MayReadDevice(scan, path, true, forced.Sink()));
        EXPECT_TRUE(forced.Mentions("(PID " + std::to_string(holder.Pid()) + ", qel-holder) has " + path +
                                    " open: reading it all the same (--force)"));
    }

    // Once it is closed, only our own descriptor is left, which does not count.
    holder.Release();
    const int own = open(device.c_str(), O_RDONLY);
    ASSERT_GE(own, 0);
    const DeviceReaderScan scan = qelsp::ScanDeviceReaders(device);
    EXPECT_TRUE(scan.holders.empty());
    Logged started;
    EXPECT_TRUE(qelsp::MayReadDevice(scan, device, false, started.Sink()));
    EXPECT_FALSE(started.Mentions("another process")); // those it cannot check may be named
    close(own);
    unlink(link.c_str());
    unlink(device.c_str());
    rmdir(directory.c_str());
}

TEST(DeviceReaders, ProcessesThatCannotBeCheckedAreSaidAndNamesCleaned)
{
    // PID 100 holds the device and calls itself with terminal escapes; 200's descriptors cannot
    // be listed; 300 holds another file; "self" is no process entry.
    const std::string proc = TemporaryDirectory();
    const std::string device = proc + "/device";
    std::ofstream(device).put('\0');
    for (const char* dir : {"/100", "/100/fd", "/200", "/300", "/300/fd", "/self"})
        ASSERT_EQ(mkdir((proc + dir).c_str(), 0755), 0) << dir;
    ASSERT_EQ(symlink(device.c_str(), (proc + "/100/fd/3").c_str()), 0);
    std::ofstream(proc + "/100/comm") << "evil\x1b[2J\n";
    std::ofstream(proc + "/200/fd") << "not a directory";
    ASSERT_EQ(symlink("/dev/null", (proc + "/300/fd/0").c_str()), 0);

    const DeviceReaderScan scan = qelsp::ScanDeviceReaders(device, proc);
    ASSERT_EQ(scan.holders.size(), 1u);
    EXPECT_EQ(scan.holders[0].pid, 100);
    EXPECT_EQ(scan.holders[0].command, "evil?[2J");
    EXPECT_EQ(scan.unchecked, std::vector<pid_t>{200});

    Logged logged;
    EXPECT_FALSE(qelsp::MayReadDevice(scan, device, false, logged.Sink()));
    EXPECT_TRUE(logged.Mentions("could not check whether 1 process (PID 200) has " + device +
                                " open: its open files cannot be read by this process; run as root"));
    EXPECT_TRUE(logged.Mentions("another process (PID 100, evil?[2J) has"));
    std::string command = "rm -rf '" + proc + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}
}
