// The library's log path. A typical line through Log at an enabled level into the log file,
// against the plainest way to have the same text in a file at once: fprintf and fflush on a FILE
// opened for appending. And a record below the level, against a call of an empty function with
// the same arguments. Each pair runs in alternating batches in the same loop, so whatever else
// the machine does falls on both alike.
//
// This program links the logging facility itself rather than libqelservice.so, so that it can
// hand it a configuration of its own (the shipped library reads only /etc/ulmo-sp/log.conf); the
// facility's code is the same, compiled alike, but called directly rather than through the PLT.

#include "BenchRun.h"
#include "FileLogHandler.h"
#include "Logger.h"

#include <qelservice/Log.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

constexpr int BatchSize = 64;

// A line as the library writes many at LOG_INFO and above: a few numbers and a word.
#define QEL_BENCH_FORMAT "CIOUnit::UpdateVoltages - Number of voltage readings %d does not agree with SMBIOS %d (%s)"
#define QEL_BENCH_ARGUMENTS 5, 4, "ignored"

// Stands in for a logging call that does nothing: same arguments, an opaque body.
__attribute__((noipa)) void EmptyLog(_LOG_LEVEL, char const*, ...)
{
}

double Nanoseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::nano>(duration).count();
}

long FileSize(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

// A temporary directory with the facility's log file (Level=2, no size limit to speak of) and
// the baseline's FILE, both appended to for the program's life and removed at its end.
class LogFiles
{
public:
    LogFiles()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qel-logbench.XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr)
            throw std::runtime_error("cannot make a temporary directory");
        m_Dir = pattern;
        const std::string config = Path("log.conf");
        std::FILE* file = std::fopen(config.c_str(), "w");
        if (file == nullptr)
            throw std::runtime_error("cannot write " + config);
        std::fprintf(file, "FileName=%s\nLevel=2\nMaxLength=18446744073709551615\n", Path("library.log").c_str());
        std::fclose(file);
        {
            // The handler announces its configuration on standard output and error.
            Quiet quiet;
            m_Handler = std::make_unique<FileLogHandler>(config);
        }
        m_Previous = Logger::SetHandlerForTesting(m_Handler.get());
        m_Baseline = std::fopen(Path("baseline.log").c_str(), "a");
        if (m_Baseline == nullptr)
            throw std::runtime_error("cannot open the baseline's file");
    }

    ~LogFiles()
    {
        Logger::SetHandlerForTesting(m_Previous);
        m_Handler.reset();
        std::fclose(m_Baseline);
        for (const char* name : {"log.conf", "library.log", "baseline.log"})
            unlink(Path(name).c_str());
        rmdir(m_Dir.c_str());
    }

    LogFiles(const LogFiles&) = delete;
    LogFiles& operator=(const LogFiles&) = delete;

    static LogFiles& Instance()
    {
        static LogFiles files;
        return files;
    }

    std::string Path(const std::string& name) const { return m_Dir + "/" + name; }
    std::FILE* Baseline() const { return m_Baseline; }

private:
    class Quiet
    {
    public:
        Quiet() : m_Null(open("/dev/null", O_WRONLY)), m_Out(dup(1)), m_Err(dup(2))
        {
            std::fflush(stdout);
            dup2(m_Null, 1);
            dup2(m_Null, 2);
        }
        ~Quiet()
        {
            std::fflush(stdout);
            dup2(m_Out, 1);
            dup2(m_Err, 2);
            close(m_Out);
            close(m_Err);
            close(m_Null);
        }
        Quiet(const Quiet&) = delete;
        Quiet& operator=(const Quiet&) = delete;

    private:
        int m_Null;
        int m_Out;
        int m_Err;
    };

    std::string m_Dir;
    std::unique_ptr<FileLogHandler> m_Handler;
    LogHandler* m_Previous = nullptr;
    std::FILE* m_Baseline = nullptr;
};

// Runs a batch of library calls and a batch of baseline calls in turn, once per iteration, and
// sets the counters per call; an iteration's time is its library batch's.
template <typename Library, typename Baseline>
void CompareInBatches(benchmark::State& state, Library library, Baseline baseline)
{
    Clock::duration libraryTime{};
    Clock::duration baselineTime{};
    for (auto _ : state)
    {
        const auto start = Clock::now();
        for (int i = 0; i < BatchSize; ++i)
            library();
        const auto libraryDone = Clock::now();
        for (int i = 0; i < BatchSize; ++i)
            baseline();
        const auto baselineDone = Clock::now();
        libraryTime += libraryDone - start;
        baselineTime += baselineDone - libraryDone;
        state.SetIterationTime(std::chrono::duration<double>(libraryDone - start).count());
    }
    const double calls = static_cast<double>(state.iterations()) * BatchSize;
    state.SetItemsProcessed(static_cast<int64_t>(calls));
    state.counters["library_ns"] = Nanoseconds(libraryTime) / calls;
    state.counters["baseline_ns"] = Nanoseconds(baselineTime) / calls;
    state.counters["ratio"] = Nanoseconds(libraryTime) / Nanoseconds(baselineTime);
}

void BM_LogLineToFile(benchmark::State& state)
{
    try
    {
        LogFiles& files = LogFiles::Instance();
        std::FILE* const file = files.Baseline();
        const long libraryStart = FileSize(files.Path("library.log"));
        std::fflush(file);
        const long baselineStart = FileSize(files.Path("baseline.log"));
        CompareInBatches(
            state, [] { Log(LOG_INFO, QEL_BENCH_FORMAT, QEL_BENCH_ARGUMENTS); },
            [file] {
                std::fprintf(file, QEL_BENCH_FORMAT "\r\n", QEL_BENCH_ARGUMENTS);
                std::fflush(file);
            });
        const double lines = static_cast<double>(state.iterations()) * BatchSize;
        const double libraryBytes = static_cast<double>(FileSize(files.Path("library.log")) - libraryStart);
        const double baselineBytes = static_cast<double>(FileSize(files.Path("baseline.log")) - baselineStart);
        if (libraryBytes <= 0 || baselineBytes <= 0)
            return BenchRun::Fail(state, "a file did not grow: the lines were not written");
        state.counters["library_bytes_per_line"] = libraryBytes / lines;
        state.counters["baseline_bytes_per_line"] = baselineBytes / lines;
    }
    catch (const std::exception& error)
    {
        BenchRun::Fail(state, error.what());
    }
}

void BM_LogBelowLevel(benchmark::State& state)
{
    try
    {
        LogFiles& files = LogFiles::Instance();
        const long libraryStart = FileSize(files.Path("library.log"));
        CompareInBatches(
            state, [] { Log(LOG_TRACE, QEL_BENCH_FORMAT, QEL_BENCH_ARGUMENTS); },
            [] { EmptyLog(LOG_TRACE, QEL_BENCH_FORMAT, QEL_BENCH_ARGUMENTS); });
        if (FileSize(files.Path("library.log")) != libraryStart)
            return BenchRun::Fail(state, "a record below the level was written");
    }
    catch (const std::exception& error)
    {
        BenchRun::Fail(state, error.what());
    }
}
}

// Time per batch of BatchSize library calls.
BENCHMARK(BM_LogLineToFile)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LogBelowLevel)->UseManualTime()->Unit(benchmark::kNanosecond);

int main(int argc, char** argv)
{
    return BenchRun::Main(argc, argv, [] {
        benchmark::AddCustomContext("log facility", "linked in, writing to a temporary directory at Level=2");
    });
}
