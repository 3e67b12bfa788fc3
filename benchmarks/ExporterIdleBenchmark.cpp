// The exporter as a terminal runs it: the qelsp-exporter program on the emulated terminal
// (launched by qelsvcp-emu, which preloads the emulator into it), scraped once, then left idle
// with the library polling for alerts. Its processor time comes from the scheduler's per-thread
// run time (/proc/PID/task/*/schedstat, in nanoseconds), its memory from /proc/PID/status.
// With the argument 1 it runs as under systemd: NOTIFY_SOCKET names a socket of ours, and the
// exporter sends it READY=1.

#include "BenchRun.h"
#include "exporter/DaemonProcess.h"
#include "exporter/HttpClient.h"

#include <benchmark/benchmark.h>

#include <dirent.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds RunTime(20000);
constexpr std::chrono::milliseconds QuickRunTime(500);

double RunSeconds(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* directory = opendir(tasks.c_str());
    if (directory == nullptr)
        throw std::runtime_error("the exporter is gone");
    double seconds = 0;
    while (const dirent* entry = readdir(directory))
    {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
        unsigned long long nanoseconds = 0;
        if (schedstat >> nanoseconds)
            seconds += static_cast<double>(nanoseconds) / 1e9;
    }
    closedir(directory);
    return seconds;
}

// A "VmRSS:"-style field of /proc/PID/status, in KiB.
double StatusKib(pid_t pid, const std::string& field)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.compare(0, field.size(), field) == 0)
            return std::stod(line.substr(field.size()));
    throw std::runtime_error("no " + field + " in the exporter's status");
}

// A datagram socket standing in for systemd's notification socket.
class NotifySocket
{
public:
    NotifySocket() : m_Path("/tmp/qelsp-bench-notify-" + std::to_string(getpid()))
    {
        m_Socket = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", m_Path.c_str());
        unlink(m_Path.c_str());
        if (bind(m_Socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            throw std::runtime_error("cannot bind " + m_Path);
    }
    ~NotifySocket()
    {
        close(m_Socket);
        unlink(m_Path.c_str());
    }
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
    int m_Socket;
};

void BM_ExporterIdle(benchmark::State& state)
{
    try
    {
        const bool underSystemd = state.range(0) == 1;
        NotifySocket manager;
        if (underSystemd)
            setenv("NOTIFY_SOCKET", manager.Path().c_str(), 1);
        DaemonProcess exporter(
            {QELSVCP_EMU_PATH, "--", QELSP_EXPORTER_PATH, "--source=device", "--web.listen-address=127.0.0.1:0"});
        unsetenv("NOTIFY_SOCKET");
        if (!exporter.WaitForError("service library started"))
            return BenchRun::Fail(state, "the exporter did not start: " + exporter.Errors());
        if (HttpGet(exporter.ListeningPort(), "/metrics").status != 200)
            return BenchRun::Fail(state, "the exporter's scrape failed");
        for (auto _ : state)
        {
            const double cpuBefore = RunSeconds(exporter.Pid());
            const auto begin = Clock::now();
            std::this_thread::sleep_for(BenchRun::Duration(RunTime, QuickRunTime));
            const double cpu = RunSeconds(exporter.Pid()) - cpuBefore;
            const double wall = std::chrono::duration<double>(Clock::now() - begin).count();
            state.counters["cpu_percent_of_core"] = 100.0 * cpu / wall;
            state.counters["rss_mib"] = StatusKib(exporter.Pid(), "VmRSS:") / 1024;
            state.counters["peak_rss_mib"] = StatusKib(exporter.Pid(), "VmHWM:") / 1024;
            state.counters["threads"] = StatusKib(exporter.Pid(), "Threads:");
        }
        exporter.Signal(SIGTERM);
        if (exporter.Wait() != 0)
            BenchRun::Fail(state, "the exporter did not stop cleanly: " + exporter.Errors());
    }
    catch (const std::exception& failure)
    {
        BenchRun::Fail(state, failure.what());
    }
}
}

BENCHMARK(BM_ExporterIdle)->Arg(0)->Arg(1)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
