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

#include <algorithm>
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

// Processes of a small /proc of our own whose descriptors cannot be listed, with the status file
// the kernel's checks read.
struct UncheckedEntry
{
    const char* pid;
    const char* status; // nullptr: none
};
const UncheckedEntry UncheckedEntries[] = {
    {"200", "Name:\tinit\nUid:\t0\t0\t0\t0\nGid:\t0\t0\t0\t0\nCapPrm:\t0000000000000000\n"},
    {"201", "Uid:\t1000\t1000\t1000\t1000\nGid:\t1000\t1000\t1000\t1000\nCapPrm:\t0000000001000000\n"},
    {"202", "Uid:\t1000\t1000\t1000\t1000\nGid:\t1000\t1000\t1000\t1000\nCapPrm:\t0000000000000000\n"},
    {"203", nullptr},
    {"204", "Uid:\t1000\t1000\t0\t1000\nGid:\t1000\t1000\t1000\t1000\nCapPrm:\t0000000000000000\n"},
    {"205", "Uid:\t1000\t1000\tx\t1000\nGid:\t1000\t1000\t1000\t1000\nCapPrm:\tnonsense\n"},
};

TEST(DeviceReaders, ProcessesThatCannotBeCheckedAreSaidAndNamesCleaned)
{
    // PID 100 holds the device and calls itself with terminal escapes; 300 holds another file;
    // "self" is no process entry.
    const std::string proc = TemporaryDirectory();
    const std::string device = proc + "/device";
    std::ofstream(device).put('\0');
    for (const char* dir : {"/100", "/100/fd", "/300", "/300/fd", "/self"})
        ASSERT_EQ(mkdir((proc + dir).c_str(), 0755), 0) << dir;
    ASSERT_EQ(symlink(device.c_str(), (proc + "/100/fd/3").c_str()), 0);
    std::ofstream(proc + "/100/comm") << "evil\x1b[2J\n";
    ASSERT_EQ(symlink("/dev/null", (proc + "/300/fd/0").c_str()), 0);
    for (const UncheckedEntry& entry : UncheckedEntries)
    {
        const std::string dir = proc + "/" + entry.pid;
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        std::ofstream(dir + "/fd") << "not a directory";
        std::ofstream(dir + "/comm") << "p" << entry.pid << "\n";
        if (entry.status)
            std::ofstream(dir + "/status") << entry.status;
    }

    using Reason = qelsp::UncheckedReason;
    const std::uint64_t everything = 0x1ffffffffffULL, tracing = std::uint64_t{1} << 19;
    const struct
    {
        const char* who;
        qelsp::Inspector inspector;
        std::vector<Reason> reasons;  // of 200 to 205
    } cases[] = {
        {"a user", {1000, 1000, 0},
         {Reason::OtherUser, Reason::MoreCapabilities, Reason::Refused, Reason::Refused, Reason::OtherUser, Reason::Refused}},
        {"root", {0, 0, everything}, std::vector<Reason>(6, Reason::Refused)},
        {"root without CAP_SYS_PTRACE", {0, 0, everything & ~tracing},
         {Reason::Refused, Reason::OtherUser, Reason::OtherUser, Reason::Refused, Reason::OtherUser, Reason::Refused}},
    };
    for (const auto& [who, inspector, reasons] : cases)
    {
        SCOPED_TRACE(who);
        const DeviceReaderScan scan = qelsp::ScanDeviceReaders(device, proc, inspector);
        ASSERT_EQ(scan.holders.size(), 1u);
        EXPECT_EQ(scan.holders[0].pid, 100);
        EXPECT_EQ(scan.holders[0].command, "evil?[2J");
        std::vector<std::pair<pid_t, Reason>> found, expected;
        for (const qelsp::UncheckedProcess& process : scan.unchecked)
            found.emplace_back(process.process.pid, process.reason);
        std::sort(found.begin(), found.end());
        for (std::size_t i = 0; i < reasons.size(); ++i)
            expected.emplace_back(static_cast<pid_t>(200 + i), reasons[i]);
        EXPECT_EQ(found, expected);

        Logged logged;
        EXPECT_FALSE(qelsp::MayReadDevice(scan, device, false, logged.Sink()));
        EXPECT_TRUE(logged.Mentions("another process (PID 100, evil?[2J) has"));
        // Running as root is advised only where it would check more.
        EXPECT_EQ(logged.Mentions("run as root"), !qelsp::MayTraceAny(inspector));
    }

    // Each reason's line as it reads, one process and several.
    Logged user;
    qelsp::MayReadDevice(qelsp::ScanDeviceReaders(device, proc, {1000, 1000, 0}), device, false, user.Sink());
    const std::string advice = "; run as root, with CAP_SYS_PTRACE, to check every process (as qelsp-exporter "
                               "--check-device-readers does, run as root by the systemd unit before the daemon starts)";
    for (const std::string& line : {
             "could not check whether 2 processes (PID 200, p200; PID 204, p204) have " + device +
                 " open: they run as other users or groups, and this process lacks CAP_SYS_PTRACE to read their open "
                 "files" + advice,
             "could not check whether 1 process (PID 201, p201) has " + device +
                 " open: it holds capabilities that this process lacks, and this process lacks CAP_SYS_PTRACE to read "
                 "its open files" + advice,
         })
        EXPECT_NE(std::find(user.lines.begin(), user.lines.end(), line), user.lines.end())
            << line << "\nnot among:\n" << ::testing::PrintToString(user.lines);
    Logged root;
    qelsp::MayReadDevice(qelsp::ScanDeviceReaders(device, proc, {0, 0, everything}), device, false, root.Sink());
    EXPECT_TRUE(root.Mentions("could not check whether 6 processes (PID 20"));
    EXPECT_TRUE(root.Mentions(") have " + device + " open: the kernel keeps their open files from this process for a "
                              "reason other than their users and capabilities (a security module, a sandbox this "
                              "process runs in, or processes made undumpable)"));
    // No node, no reader to find: nothing is scanned or said.
    const DeviceReaderScan none = qelsp::ScanDeviceReaders(proc + "/missing", proc, {1000, 1000, 0});
    EXPECT_TRUE(none.holders.empty());
    EXPECT_TRUE(none.unchecked.empty());
    Logged quiet;
    EXPECT_TRUE(qelsp::MayReadDevice(none, proc + "/missing", false, quiet.Sink()));
    EXPECT_EQ(quiet.lines, std::vector<std::string>{});
    std::string command = "rm -rf '" + proc + "'";
    EXPECT_EQ(std::system(command.c_str()), 0);
}

// This process as the kernel checks it: with CAP_SYS_PTRACE (root, as here), no line advises root.
TEST(DeviceReaders, ThisProcessIsItsOwnInspector)
{
    const qelsp::Inspector self = qelsp::ThisProcess();
    EXPECT_EQ(self.uid, geteuid());
    EXPECT_EQ(self.gid, getegid());
    const std::string directory = TemporaryDirectory();
    const std::string device = directory + "/qelsvcp";
    std::ofstream(device).put('\0');
    Logged logged;
    EXPECT_TRUE(qelsp::MayReadDevice(qelsp::ScanDeviceReaders(device), device, false, logged.Sink()));
    // Each line of a process without it advises the privileged check.
    EXPECT_EQ(logged.Mentions("run as root"), !qelsp::MayTraceAny(self) && !logged.lines.empty())
        << (logged.lines.empty() ? "" : logged.lines[0]);
    unlink(device.c_str());
    rmdir(directory.c_str());
}
}
