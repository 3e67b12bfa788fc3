#ifndef QELSP_TEST_DAEMONPROCESS_H
#define QELSP_TEST_DAEMONPROCESS_H

#include <sys/types.h>

#include <atomic>
#include <string>
#include <vector>

// A program started in the background with its standard error collected, for daemons that a
// test talks to while they run. Killed, if still running, when the object goes.
class DaemonProcess
{
public:
    explicit DaemonProcess(const std::vector<std::string>& argv);
    ~DaemonProcess();
    DaemonProcess(const DaemonProcess&) = delete;
    DaemonProcess& operator=(const DaemonProcess&) = delete;

    // Reads standard error until it holds the text (true) or the program ends or 30 s pass.
    bool WaitForError(const std::string& text);
    // Reads standard error until done is set (so that the program never blocks on a full pipe).
    void CollectErrorsUntil(const std::atomic<bool>& done);
    // The port of "listening on HOST:PORT" in standard error, after WaitForError found it; 0 if none.
    unsigned ListeningPort() const;
    void Signal(int signal);
    // Takes in what standard error holds so far and tells whether the program still runs.
    bool Running();
    // Waits (at most 30 s, then kills) for the end: the exit status, or -1 when killed by a signal.
    int Wait();
    const std::string& Errors() const { return m_Errors; }
    pid_t Pid() const { return m_Pid; }

private:
    bool ReadErrors(int timeoutMs);
    // Reaps the program if it has ended (true), keeping its status for Wait.
    bool Reaped();

    pid_t m_Pid = -1;
    int m_ErrorPipe = -1;
    std::string m_Errors;
    int m_Status = 0;
    bool m_bReaped = false;
};

#endif
