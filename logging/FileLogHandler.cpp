#include "FileLogHandler.h"

#include "LogRecord.h"

#include <cerrno>
#include <cstdlib>
#include <unistd.h>

const char* const FileLogHandler::ConfigPath = "/etc/ulmo-sp/log.conf";

namespace
{
const unsigned long SmallestMaxLength = 4096;

// An unsigned decimal number at the start of the text, leading blanks skipped, as "%lu" reads
// it; strtoul because sscanf leaves an out-of-range number undefined.
bool ReadNumber(const std::string& text, unsigned long& number)
{
    const char* start = text.c_str();
    char* end = nullptr;
    unsigned long const value = std::strtoul(start, &end, 10);
    if (end == start)
        return false;
    number = value;
    return true;
}
}

FileLogHandler::FileLogHandler() : FileLogHandler(ConfigPath)
{
}

FileLogHandler::FileLogHandler(const std::string& configPath)
    : Level(LOG_INFO),
      FileName("/var/log/ulmo-sp/ulmo-sp.log"),
      MaxLength(0xA00000),
      IsConsole(false),
      m_File(nullptr),
      m_bLogFull(false)
{
    GetConfig(configPath);
}

FileLogHandler::~FileLogHandler()
{
    CloseFile();
}

_LOG_LEVEL FileLogHandler::GetLevel()
{
    return Level;
}

void FileLogHandler::Log(LogRecord& record)
{
    m_Line.clear();
    record.GetLogLine(m_Line);
    if (IsConsole)
        WriteConsole(m_Line);
    else
        WriteLog(m_Line);
}

// The file is outside input: lines are read whole whatever their length, and nothing in them is
// trimmed.
void FileLogHandler::GetConfig(const std::string& configPath)
{
    FILE* file = std::fopen(configPath.c_str(), "r");
    if (file == nullptr)
        return;
    std::fprintf(stderr, "opened %s\n", configPath.c_str());

    char* buffer = nullptr;
    size_t capacity = 0;
    ssize_t length;
    while ((length = getline(&buffer, &capacity, file)) > 0)
    {
        std::string line(buffer, static_cast<size_t>(length));
        if (line.back() == '\n')
            line.pop_back();
        size_t const equals = line.find('=');
        if (equals == std::string::npos || equals == 0)
            continue;
        ApplySetting(line.substr(0, equals), line.substr(equals + 1));
    }
    std::free(buffer);

    std::fputs("readsize=0\n", stdout);
    std::fclose(file);
}

void FileLogHandler::ApplySetting(const std::string& key, const std::string& value)
{
    unsigned long number = 0;
    if (key == "FileName")
    {
        if (!value.empty())
            FileName = value;
    }
    else if (key == "IsConsole")
    {
        if (!value.empty() && (value[0] == '1' || value[0] == 'T' || value[0] == 't'))
            IsConsole = true;
    }
    else if (key == "Level")
    {
        if (ReadNumber(value, number) && number <= LOG_TRACE)
            Level = static_cast<_LOG_LEVEL>(number);
    }
    else if (key == "MaxLength")
    {
        if (ReadNumber(value, number))
            MaxLength = number < SmallestMaxLength ? SmallestMaxLength : number;
    }
}

void FileLogHandler::WriteLog(std::string& line)
{
    if (m_bLogFull)
        return;
    if (m_File == nullptr)
    {
        m_File = std::fopen(FileName.c_str(), "a+");
        if (m_File == nullptr)
            return;
    }
    int const descriptor = fileno(m_File);
    // The size as the file has it now, other writers' lines included. Asked of the descriptor's
    // end rather than with fstat: a query of the file's times makes the kernel stamp the next
    // write's times finely, which costs that write more than the query itself. Every write
    // appends, whatever the offset.
    off_t const size = lseek(descriptor, 0, SEEK_END);
    if (size < 0)
    {
        CloseFile();
        return;
    }
    if (static_cast<unsigned long long>(size) >= MaxLength)
    {
        CloseFile();
        m_bLogFull = true;
        return;
    }
    // One write(2) of the whole line on the append-mode descriptor: the kernel appends it whole
    // even beside another writer of the file, where stdio could split a long line in two. The
    // stream holds nothing buffered, so the line has reached the file when this returns.
    const char* data = line.data();
    size_t left = line.size();
    while (left > 0)
    {
        ssize_t const written = write(descriptor, data, left);
        if (written < 0)
        {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= static_cast<size_t>(written);
    }
}

void FileLogHandler::WriteConsole(std::string& line)
{
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

void FileLogHandler::CloseFile()
{
    if (m_File != nullptr)
        std::fclose(m_File);
    m_File = nullptr;
}
