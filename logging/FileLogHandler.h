#ifndef QEL_FILELOGHANDLER_H
#define QEL_FILELOGHANDLER_H

#include "LogHandler.h"

#include <cstdio>
#include <string>

// Writes each record as one line to the configured, size-limited log file or to standard error.
// Not locked itself: the Logger serialises every call of Log.
class FileLogHandler : public LogHandler
{
public:
    static const char* const ConfigPath;

    FileLogHandler();
    // Reads the given configuration file instead of the fixed one; for tests only (see Logger.h).
    explicit FileLogHandler(const std::string& configPath);
    ~FileLogHandler() override;

    FileLogHandler(const FileLogHandler&) = delete;
    FileLogHandler& operator=(const FileLogHandler&) = delete;

    void Log(LogRecord& record) override;
    _LOG_LEVEL GetLevel() override;

private:
    void GetConfig(const std::string& configPath);
    void ApplySetting(const std::string& key, const std::string& value);
    void WriteLog(std::string& line);
    void WriteConsole(std::string& line);
    void CloseFile();

    // Fixed once the configuration is read.
    _LOG_LEVEL Level;
    std::string FileName;
    unsigned long MaxLength;
    bool IsConsole;

    FILE* m_File;
    bool m_bLogFull;
    std::string m_Line; // the line being written, kept for its storage; Log is serialised by the Logger
};

#endif
