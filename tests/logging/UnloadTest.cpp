#include "LogTestFiles.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace
{
// How many of this process's descriptors are open on the file.
int DescriptorsOn(const std::string& file)
{
    int count = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr)
        return -1;
    while (dirent* entry = readdir(fds))
    {
        char target[PATH_MAX];
        std::string const link = std::string("/proc/self/fd/") + entry->d_name;
        ssize_t const length = readlink(link.c_str(), target, sizeof target - 1);
        if (length > 0 && std::string(target, static_cast<size_t>(length)) == file)
            ++count;
    }
    closedir(fds);
    return count;
}

// A library unloaded after logging takes its handler with it: the log file is closed, so a
// provider that an object manager loads and unloads again and again leaks nothing.
TEST(UnloadTest, UnloadingTheLibraryClosesItsLogFile)
{
    TempDir dir;
    std::string const config = dir.Path("log.conf");
    std::string const logFile = dir.Path("app.log");
    WriteFile(config, "FileName=" + logFile + "\n");

    OutputCapture out(stdout, dir.Path("out"));
    OutputCapture err(stderr, dir.Path("err"));
    void* library = dlopen(QEL_UNLOADABLE_COPY, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    using LogFunction = void (*)(const char*, const char*);
    auto const log = reinterpret_cast<LogFunction>(dlsym(library, "Unloadable_Log"));
    ASSERT_NE(log, nullptr) << dlerror();

    log(config.c_str(), "before the unload");
    EXPECT_EQ(DescriptorsOn(logFile), 1);
    EXPECT_EQ(dlclose(library), 0);
    out.Stop();
    err.Stop();

    EXPECT_EQ(DescriptorsOn(logFile), 0);
    EXPECT_NE(ReadFile(logFile).find("\tError\tbefore the unload\r\n"), std::string::npos);
}
}
