#ifndef QELSP_TEST_TOOLRUN_H
#define QELSP_TEST_TOOLRUN_H

#include <csignal>
#include <string>
#include <vector>

// Runs a built program to its end, collecting what it writes, as a shell would.
struct ToolRun
{
    std::vector<std::string> argv;
    // When set, the signal is sent to the program once its standard error holds this text.
    std::string signalWhenErrorHas;
    int signal = SIGINT;
    // A bound on the whole run, only against a hang: the program is killed after it.
    int limitSeconds = 60;
};

struct ToolResult
{
    int exitStatus = -1;  // -1 when it did not exit normally
    int killedBy = 0;     // the signal that ended it, if any
    bool signalSent = false;
    std::string out;
    std::string err;
};

ToolResult RunTool(const ToolRun& run);

// A file in the test's temporary directory holding bytes; removed with the object.
class TemporaryFile
{
public:
    explicit TemporaryFile(const std::vector<unsigned char>& bytes);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;
    const std::string& Path() const { return m_Path; }

private:
    std::string m_Path;
};

#endif
