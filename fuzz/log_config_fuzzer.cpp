// Arbitrary bytes as the log configuration file: the file handler's parser reads them, then log
// calls of every kind (Log, LogQuick, WLog with wide text) go through the handler. Whatever the
// file holds, the parser reads only its bytes, nothing crashes, and lines go only where the
// configuration sends them: the configured file, cut off at its size limit, or the console.
//
// Each process works in a directory of its own and nowhere else. The configuration written there
// is the input between two lines of the harness: "MaxLength=4096" before it, so that the limit is
// reached unless the input sets a larger one, and "FileName=<directory>/ulmo-sp.log" after it,
// which overrides any FileName of the input (a later line wins), so no input can send a line out
// of the directory. Standard output and error are caught in files there while the handler lives.
// After each run, nothing but those files may have appeared in the directory.
#include "FileLogHandler.h"
#include "LogHandler.h"
#include "Logger.h"

#include <qelservice/Log.h>

#include <sanitizer/common_interface_defs.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const char ConfigName[] = "log.conf";
const char LogName[] = "ulmo-sp.log";
const char OutName[] = "stdout";
const char ErrName[] = "stderr";
const unsigned long HarnessMaxLength = 4096;
const char* const LevelNames[] = {"Off  ", "Error", "Info ", "Debug", "Trace"};

std::string g_Dir;
int g_ReportFd = 2; // the process's own standard error, kept while fds 1 and 2 are caught

std::string InDir(const char* name)
{
    return g_Dir + "/" + name;
}

[[noreturn]] void Fail(const std::string& what)
{
    dprintf(g_ReportFd, "log_config_fuzzer: %s\n", what.c_str());
    __builtin_trap();
}

void Require(bool condition, const std::string& what)
{
    if (!condition)
        Fail(what);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

void RemoveDirectoryFiles()
{
    if (DIR* dir = opendir(g_Dir.c_str()))
    {
        while (const dirent* entry = readdir(dir))
            if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
                unlink(InDir(entry->d_name).c_str());
        closedir(dir);
    }
}

void RemoveDirectory()
{
    RemoveDirectoryFiles();
    rmdir(g_Dir.c_str());
}

std::set<std::string> DirectoryEntries()
{
    std::set<std::string> names;
    DIR* dir = opendir(g_Dir.c_str());
    Require(dir != nullptr, "the work directory is gone");
    while (const dirent* entry = readdir(dir))
        if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0)
            names.insert(entry->d_name);
    closedir(dir);
    return names;
}

// What the configuration must come to, read by the rules of the file's format: the first "="
// splits key and value, nothing is trimmed, keys match exactly, later lines win.
struct Settings
{
    _LOG_LEVEL level = LOG_INFO;
    bool console = false;
    unsigned long maxLength = 0xA00000;
};

bool Number(const std::string& value, unsigned long& number)
{
    const char* start = value.c_str();
    char* end = nullptr;
    const unsigned long read = std::strtoul(start, &end, 10);
    if (end == start)
        return false;
    number = read;
    return true;
}

Settings Expected(const std::string& config)
{
    Settings settings;
    std::size_t start = 0;
    while (start < config.size())
    {
        std::size_t end = config.find('\n', start);
        if (end == std::string::npos)
            end = config.size();
        const std::string line = config.substr(start, end - start);
        start = end + 1;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos || equals == 0)
            continue;
        const std::string key = line.substr(0, equals);
        const std::string value = line.substr(equals + 1);
        unsigned long number = 0;
        if (key == "IsConsole" && !value.empty() && (value[0] == '1' || value[0] == 'T' || value[0] == 't'))
            settings.console = true;
        else if (key == "Level" && Number(value, number) && number <= LOG_TRACE)
            settings.level = static_cast<_LOG_LEVEL>(number);
        else if (key == "MaxLength" && Number(value, number))
            settings.maxLength = number < 4096 ? 4096 : number;
    }
    return settings;
}

// One call of each kind at every level, then texts long enough to reach the harness's limit,
// then more lines that a full file must drop. Each entry is the level and the text expected in
// the line; an empty text marks a call that must write nothing (a wide text the "C" locale
// cannot convert).
struct Call
{
    _LOG_LEVEL level;
    std::string text;
};

std::vector<Call> LogCalls()
{
    std::vector<Call> calls;
    const std::string quick(3000, 'q');
    const std::string longText(2000, 'l');
    for (int value = LOG_ERROR; value <= LOG_TRACE; ++value)
    {
        const auto level = static_cast<_LOG_LEVEL>(value);
        Log(level, "Log %s %d", "at level", value);
        calls.push_back({level, "Log at level " + std::to_string(value)});
        LogQuick(level, "LogQuick %s %d");
        calls.push_back({level, "LogQuick %s %d"});
        WLog(level, L"WLog %ls %d", L"wide", value);
        calls.push_back({level, "WLog wide " + std::to_string(value)});
        WLog(level, L"WLog \u00e9");
        calls.push_back({level, ""});
    }
    Log(LOG_ERROR, "%s", longText.c_str());
    calls.push_back({LOG_ERROR, longText.substr(0, 1023)});
    LogQuick(LOG_ERROR, quick.c_str());
    calls.push_back({LOG_ERROR, quick});
    for (int after = 0; after < 3; ++after)
    {
        Log(LOG_ERROR, "after %d", after);
        calls.push_back({LOG_ERROR, "after " + std::to_string(after)});
    }
    return calls;
}

// Every line that the settings let through, as it ends: level name, tab, text, CR LF.
std::vector<std::string> KeptLineEnds(const std::vector<Call>& calls, _LOG_LEVEL level)
{
    std::vector<std::string> ends;
    for (const Call& call : calls)
        if (call.level <= level && !call.text.empty())
            ends.push_back(std::string("\t") + LevelNames[call.level] + "\t" + call.text + "\r\n");
    return ends;
}

std::vector<std::string> SplitLines(const std::string& content)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < content.size())
    {
        std::size_t end = content.find("\r\n", start);
        Require(end != std::string::npos, "a line without CR LF");
        lines.push_back(content.substr(start, end + 2 - start));
        start = end + 2;
    }
    return lines;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The lines written must be the first of those kept, whole and in order; the file stops taking
// lines only once its size has reached the limit.
void CheckWritten(const std::string& content, const std::vector<std::string>& kept, unsigned long maxLength,
                  bool limited)
{
    const std::vector<std::string> lines = SplitLines(content);
    Require(lines.size() <= kept.size(), "more lines than calls kept");
    unsigned long size = 0;
    for (std::size_t i = 0; i < lines.size(); ++i)
    {
        Require(EndsWith(lines[i], kept[i]), "line " + std::to_string(i) + " is not the call's: " + lines[i]);
        Require(!limited || size < maxLength, "a line written after the limit was reached");
        size += lines[i].size();
    }
    if (lines.size() < kept.size())
        Require(limited && size >= maxLength, "a line dropped before the limit was reached");
}

// Points fds 1 and 2 at files of the directory while the handler lives, and back afterwards.
class ConsoleCapture
{
public:
    ConsoleCapture()
    {
        std::fflush(stdout);
        m_Saved[0] = dup(1);
        m_Saved[1] = dup(2);
        Redirect(1, OutName);
        Redirect(2, ErrName);
    }
    ~ConsoleCapture()
    {
        std::fflush(stdout);
        dup2(m_Saved[0], 1);
        dup2(m_Saved[1], 2);
        close(m_Saved[0]);
        close(m_Saved[1]);
    }
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

private:
    static void Redirect(int fd, const char* name)
    {
        const int file = open(InDir(name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        Require(file >= 0, std::string("cannot catch the console in ") + name);
        dup2(file, fd);
        close(file);
    }
    int m_Saved[2];
};
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qel-log-fuzz.XXXXXX";
    if (mkdtemp(&pattern[0]) == nullptr)
    {
        std::perror("log_config_fuzzer: mkdtemp");
        std::exit(1);
    }
    g_Dir = pattern;
    std::atexit(RemoveDirectory);
    // Sanitizer reports keep going to the real standard error while the console is caught.
    g_ReportFd = dup(2);
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(g_ReportFd)));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::string config = "MaxLength=" + std::to_string(HarnessMaxLength) + "\n" + input + "\nFileName=" +
                               InDir(LogName) + "\n";
    {
        std::ofstream file(InDir(ConfigName), std::ios::binary);
        file << config;
        Require(static_cast<bool>(file), "cannot write the configuration");
    }
    const Settings settings = Expected(config);

    std::vector<Call> calls;
    _LOG_LEVEL level = LOG_OFF;
    {
        ConsoleCapture capture;
        FileLogHandler handler(InDir(ConfigName));
        level = handler.GetLevel();
        LogHandler* const previous = Logger::SetHandlerForTesting(&handler);
        calls = LogCalls();
        Logger::SetHandlerForTesting(previous);
    }
    Require(level == settings.level, "the level differs from the configuration's");

    const std::vector<std::string> kept = KeptLineEnds(calls, settings.level);
    const std::string opened = "opened " + InDir(ConfigName) + "\n";
    const std::string errors = ReadFile(InDir(ErrName));
    Require(errors.compare(0, opened.size(), opened) == 0, "no \"opened\" message first on standard error");
    Require(ReadFile(InDir(OutName)) == "readsize=0\n", "standard output is not \"readsize=0\"");
    if (settings.console)
    {
        CheckWritten(errors.substr(opened.size()), kept, 0, false);
        Require(!Exists(InDir(LogName)), "a console configuration wrote the file");
    }
    else
    {
        Require(errors == opened, "a file configuration wrote to standard error");
        Require(Exists(InDir(LogName)) == !kept.empty(), "the log file exists without a line, or is missing");
        CheckWritten(ReadFile(InDir(LogName)), kept, settings.maxLength, true);
    }

    const std::set<std::string> allowed = {ConfigName, LogName, OutName, ErrName};
    for (const std::string& name : DirectoryEntries())
        Require(allowed.count(name) == 1, "unexpected file in the work directory: " + name);
    RemoveDirectoryFiles();
    return 0;
}
