/*
 * Sends results to a saved copy of standard output while descriptor 1 points at standard error.
 * Both the iostream and stdio buffers are flushed before each switch, so text already buffered
 * goes where descriptor 1 led when it was printed.
 */
#include "ResultChannel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <iostream>

namespace qelsp::cim
{
ResultChannel::ResultChannel()
{
    std::cout.flush();
    std::fflush(stdout);
    // The minimum of 3 keeps the copy clear of the standard descriptors even if one is closed.
    m_Results = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (m_Results >= 0)
        dup2(STDERR_FILENO, STDOUT_FILENO);
}

ResultChannel::~ResultChannel()
{
    std::cout.flush();
    std::fflush(stdout);
    if (m_Results < 0)
        return;
    dup2(m_Results, STDOUT_FILENO);
    close(m_Results);
}

void ResultChannel::Write(const std::string& text)
{
    // Without a descriptor of its own (descriptors exhausted) the results share standard output.
    const int descriptor = m_Results >= 0 ? m_Results : STDOUT_FILENO;
    const char* data = text.data();
    size_t left = text.size();
    // write may accept only part of the text, so the loop resumes at the first unsent byte.
    while (left > 0)
    {
        const ssize_t written = write(descriptor, data, left);
        if (written < 0 && errno == EINTR)
            continue;
        // Any other error drops the rest of the text without telling the caller.
        if (written <= 0)
            return;
        data += written;
        left -= static_cast<size_t>(written);
    }
}
}
