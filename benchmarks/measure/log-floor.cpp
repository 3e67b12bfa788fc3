// The least any log line costs that keeps the line's form and the size query before its write,
// against the log benchmark's baseline (fprintf and fflush of the text). Each "line" is a fixed
// 58-byte header copied in front of the vsnprintf result, with CR LF, sent in one write on an
// O_APPEND descriptor: no clock, no time, id or level formatting, no record, no lock. Run with
// and without the lseek that asks the file's size. Not built by CMake; for benchmarks/README.md:
//   g++ -O2 -o /tmp/log-floor benchmarks/measure/log-floor.cpp && /tmp/log-floor [DIR]
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace
{
using Clock = std::chrono::steady_clock;

#define FLOOR_FORMAT "CIOUnit::UpdateVoltages - Number of voltage readings %d does not agree with SMBIOS %d (%s)"
#define FLOOR_ARGUMENTS 5, 4, "ignored"

const size_t HeaderLength = 58;

__attribute__((noinline)) void WriteLine(int descriptor, bool askSize, const char* format, ...)
{
    char line[HeaderLength + 1024 + 2];
    std::memset(line, 'h', HeaderLength);
    va_list arguments;
    va_start(arguments, format);
    int const length = std::vsnprintf(line + HeaderLength, 1024, format, arguments);
    va_end(arguments);
    if (length < 0)
        return;
    size_t end = HeaderLength + (length > 1023 ? 1023 : static_cast<size_t>(length));
    line[end++] = '\r';
    line[end++] = '\n';
    if (askSize && lseek(descriptor, 0, SEEK_END) < 0)
        return;
    if (write(descriptor, line, end) < 0)
        std::perror("write");
}

double Nanoseconds(Clock::duration duration)
{
    return std::chrono::duration<double, std::nano>(duration).count();
}
}

int main(int argc, char** argv)
{
    const std::string dir = argc > 1 ? argv[1] : "/tmp";
    const std::string paths[] = {dir + "/floor-seek.log", dir + "/floor-plain.log", dir + "/floor-baseline.log"};
    int const withSize = open(paths[0].c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC, 0644);
    int const withoutSize = open(paths[1].c_str(), O_WRONLY | O_CREAT | O_APPEND | O_TRUNC, 0644);
    std::FILE* const baseline = std::fopen(paths[2].c_str(), "w");
    if (withSize < 0 || withoutSize < 0 || baseline == nullptr)
    {
        std::perror("open");
        return 1;
    }
    const int Batch = 64, Rounds = 20000;
    Clock::duration seek{}, plain{}, base{};
    // Alternating batches, as the benchmark runs them, so the machine's load falls on all alike.
    for (int round = 0; round < Rounds; ++round)
    {
        const auto start = Clock::now();
        for (int i = 0; i < Batch; ++i)
            WriteLine(withSize, true, FLOOR_FORMAT, FLOOR_ARGUMENTS);
        const auto seekDone = Clock::now();
        for (int i = 0; i < Batch; ++i)
            WriteLine(withoutSize, false, FLOOR_FORMAT, FLOOR_ARGUMENTS);
        const auto plainDone = Clock::now();
        for (int i = 0; i < Batch; ++i)
        {
            std::fprintf(baseline, FLOOR_FORMAT "\r\n", FLOOR_ARGUMENTS);
            std::fflush(baseline);
        }
        const auto baseDone = Clock::now();
        seek += seekDone - start;
        plain += plainDone - seekDone;
        base += baseDone - plainDone;
    }
    const double lines = static_cast<double>(Batch) * Rounds;
    std::printf("with size query %.0f ns (ratio %.2f), without %.0f ns (ratio %.2f), baseline %.0f ns\n",
                Nanoseconds(seek) / lines, Nanoseconds(seek) / Nanoseconds(base), Nanoseconds(plain) / lines,
                Nanoseconds(plain) / Nanoseconds(base), Nanoseconds(base) / lines);
    close(withSize);
    close(withoutSize);
    std::fclose(baseline);
    for (const std::string& path : paths)
        unlink(path.c_str());
    return 0;
}
