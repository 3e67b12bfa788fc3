#include "LogTestFiles.h"

#include <gtest/gtest.h>

#include <string>

extern "C" void CopyA_Log(const char* configPath, const char* text);
extern "C" void CopyB_Log(const char* configPath, const char* text);

namespace
{
// Each library's own calls reach the first definition of the exported functions, so only one
// handler is made in the process and both libraries' lines end up in the same log.
TEST(TwoCopiesTest, BothLibrariesShareOneHandler)
{
    TempDir dir;
    std::string const config = dir.Path("log.conf");
    WriteFile(config, "FileName=" + dir.Path("app.log") + "\n");

    OutputCapture out(stdout, dir.Path("out"));
    OutputCapture err(stderr, dir.Path("err"));
    CopyA_Log(config.c_str(), "from the first library");
    CopyB_Log(config.c_str(), "from the second library");
    std::string const created = out.Stop();
    err.Stop();

    EXPECT_EQ(created, "Logger created\nreadsize=0\n");
    std::string const content = ReadFile(dir.Path("app.log"));
    EXPECT_NE(content.find("\tError\tfrom the first library\r\n"), std::string::npos) << content;
    EXPECT_NE(content.find("\tError\tfrom the second library\r\n"), std::string::npos) << content;
}
}
