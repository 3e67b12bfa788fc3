/*
 * Starts a program with its standard output and error on pipes, gathers both until they close or
 * the time limit passes, and then reaps the process. It can send one signal when a given text
 * shows up on standard error. A small class also keeps a temporary file for the lifetime of an
 * object.
 */
#include "ToolRun.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

namespace
{
// False means end of file or a read error; both end the reading of that pipe.
bool Drain(int descriptor, std::string& into)
{
    char buffer[4096];
    const ssize_t got = read(descriptor, buffer, sizeof buffer);
    if (got > 0)
        into.append(buffer, static_cast<size_t>(got));
    return got > 0;
}
}

ToolResult RunTool(const ToolRun& run)
{
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves close-on-exec off on the copies, so the program keeps these two while the pipe2
    // descriptors close in it.
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    std::vector<char*> argv;
    for (const std::string& arg : run.argv)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    // posix_spawn does not search PATH, so argv[0] must be a path.
    const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With a write end still open here, read would not report end of file.
    close(out[1]);
    close(err[1]);
    if (spawned != 0)
        throw std::runtime_error("cannot start " + run.argv[0]);

    ToolResult result;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(run.limitSeconds);
    pollfd pipes[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0 && std::chrono::steady_clock::now() < limit)
    {
        // Waking after 200 ms lets the loop check the time limit when nothing arrives.
        if (poll(pipes, 2, 200) <= 0)
            continue;
        for (pollfd& pipe : pipes)
        {
            if (pipe.fd < 0 || pipe.revents == 0)
                continue;
            if (!Drain(pipe.fd, pipe.fd == out[0] ? result.out : result.err))
            {
                close(pipe.fd);
                // poll skips negative descriptors.
                pipe.fd = -1;
                --open;
            }
        }
        // The search covers the text gathered so far, so a match split over two reads is found.
        if (!run.signalWhenErrorHas.empty() && !result.signalSent &&
            result.err.find(run.signalWhenErrorHas) != std::string::npos)
        {
            kill(child, run.signal);
            result.signalSent = true;
        }
    }
    if (open > 0)
        kill(child, SIGKILL);
    for (const pollfd& pipe : pipes)
        if (pipe.fd >= 0)
            close(pipe.fd);

    int status = 0;
    waitpid(child, &status, 0);
    if (WIFEXITED(status))
        result.exitStatus = WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        result.killedBy = WTERMSIG(status);
    return result;
}

TemporaryFile::TemporaryFile(const std::vector<unsigned char>& bytes)
{
    const char* directory = std::getenv("TMPDIR");
    std::string pattern = std::string(directory != nullptr ? directory : "/tmp") + "/qelsp-test-XXXXXX";
    // mkstemp replaces the X characters in place, so it needs a writable buffer.
    const int descriptor = mkstemp(pattern.data());
    if (descriptor < 0)
        throw std::runtime_error("cannot create " + pattern);
    m_Path = pattern;
    const bool written =
        bytes.empty() || write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(descriptor);
    if (!written)
        throw std::runtime_error("cannot write " + m_Path);
}

TemporaryFile::~TemporaryFile()
{
    unlink(m_Path.c_str());
}
