/*
 * Starts a program with its standard error on a pipe and gathers that text in one growing string.
 * Output is pulled in only through ReadErrors, and ListeningPort just searches what is already
 * there, so something must have read first. Once Reaped has collected the exit status, its flag
 * keeps later calls from signalling or waiting for that process number again. The string has no
 * lock, so calls from several threads must not overlap.
 */
#include "DaemonProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>

extern char** environ;

DaemonProcess::DaemonProcess(const std::vector<std::string>& argv)
{
    int errors[2];
    if (pipe2(errors, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errors[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<char*> args;
    for (const std::string& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    // The test may block signals in its threads; the daemon starts with none blocked.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
    const int spawned = posix_spawn(&m_Pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent kept this write end open, reading would never meet end of file after the
    // program's end.
    close(errors[1]);
    m_ErrorPipe = errors[0];
    if (spawned != 0)
    {
        // The destructor does not run for a constructor that throws, so the pipe is closed here.
        close(m_ErrorPipe);
        throw std::runtime_error("cannot start " + argv[0]);
    }
}

DaemonProcess::~DaemonProcess()
{
    if (!m_bReaped)
    {
        kill(m_Pid, SIGKILL);
        waitpid(m_Pid, nullptr, 0);
    }
    close(m_ErrorPipe);
}

bool DaemonProcess::ReadErrors(int timeoutMs)
{
    pollfd pipe{m_ErrorPipe, POLLIN, 0};
    // A timeout or failed poll counts as still open; false comes only from the read below, at end
    // of file or on an error.
    if (poll(&pipe, 1, timeoutMs) <= 0)
        return true;
    char buffer[4096];
    const ssize_t got = read(m_ErrorPipe, buffer, sizeof buffer);
    if (got <= 0)
        return false;
    m_Errors.append(buffer, static_cast<size_t>(got));
    return true;
}

bool DaemonProcess::WaitForError(const std::string& text)
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (m_Errors.find(text) == std::string::npos)
        if (std::chrono::steady_clock::now() > limit || !ReadErrors(200))
            return m_Errors.find(text) != std::string::npos;
    return true;
}

void DaemonProcess::CollectErrorsUntil(const std::atomic<bool>& done)
{
    while (!done && ReadErrors(50))
    {
    }
}

unsigned DaemonProcess::ListeningPort() const
{
    const std::string marker = "listening on ";
    const size_t at = m_Errors.find(marker);
    if (at == std::string::npos)
        return 0;
    // The last colon before the comma or line end precedes the port, so colons within the host do
    // not matter: "listening on HOST:9100, x" gives 9100.
    const size_t colon = m_Errors.find_first_of(",\n", at);
    const size_t portAt = m_Errors.rfind(':', colon);
    return static_cast<unsigned>(std::strtoul(m_Errors.c_str() + portAt + 1, nullptr, 10));
}

void DaemonProcess::Signal(int signal)
{
    if (!m_bReaped) // the number may be another process's by now
        kill(m_Pid, signal);
}

bool DaemonProcess::Reaped()
{
    if (!m_bReaped && waitpid(m_Pid, &m_Status, WNOHANG) == m_Pid)
        m_bReaped = true;
    return m_bReaped;
}

bool DaemonProcess::Running()
{
    // Reaped first: then everything it wrote is in the pipe.
    const bool ended = Reaped();
    while (ReadErrors(0) && m_Errors.size() < (1u << 20))
    {
        // ReadErrors also returns true for an empty pipe, so without this check the loop would
        // spin while the program is quiet.
        pollfd pipe{m_ErrorPipe, POLLIN, 0};
        if (poll(&pipe, 1, 0) <= 0)
            break;
    }
    return !ended;
}

int DaemonProcess::Wait()
{
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Reaped())
    {
        if (std::chrono::steady_clock::now() > limit)
        {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, &m_Status, 0);
            m_bReaped = true;
            break;
        }
        ReadErrors(50);
    }
    // Called to drain the pipe, which may still hold the program's last output.
    Running();
    return WIFEXITED(m_Status) ? WEXITSTATUS(m_Status) : -1;
}
