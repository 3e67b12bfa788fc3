/*
 * Reads a user name and password from a small file and clears its working buffers afterwards. Read
 * opens the path once and makes its checks on the open descriptor, so the file checked is the file
 * read even if the path changes meanwhile. It then splits the first line at its first colon. A
 * failure yields nullopt and a reason that names the path but quotes nothing of the content.
 */
#include "Credentials.h"

#include "PrivateFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace qelsp::cimxml
{
namespace
{
constexpr std::size_t kMaxFileBytes = 4096;

// explicit_bzero is used because a plain memset before the memory is dropped may be optimised
// away. It must precede clear(), after which the size is 0.
void Wipe(std::string& secret)
{
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

// Closes the file on every return from Read. It must not be copied, or both copies would close the
// same descriptor.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_Fd(fd) {}
    ~Descriptor()
    {
        if (m_Fd >= 0)
            close(m_Fd);
    }
    int Get() const { return m_Fd; }

private:
    int m_Fd;
};
}

Credentials::~Credentials()
{
    Wipe(m_User);
    Wipe(m_Password);
}

std::optional<Credentials> Credentials::Read(const std::string& path, std::string& error)
{
    const std::string what = "credentials file " + path + ": ";
    // No link followed: whoever may write the link's directory would choose the file read.
    const Descriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK));
    // O_NONBLOCK keeps open from waiting on a FIFO that has no writer, so the regular-file check
    // below gets to refuse it.
    if (file.Get() < 0)
    {
        error = what + (errno == ELOOP ? std::string("a symbolic link") : std::strerror(errno));
        return std::nullopt;
    }
    struct stat status {};
    if (fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
    {
        error = what + "not a regular file";
        return std::nullopt;
    }
    if (const std::string refusal = WhyNotPrivate(file.Get(), status); !refusal.empty())
    {
        error = what + refusal;
        return std::nullopt;
    }
    if (status.st_size > static_cast<off_t>(kMaxFileBytes))
    {
        error = what + "larger than " + std::to_string(kMaxFileBytes) + " bytes";
        return std::nullopt;
    }

    // Allocated at full size from the start, so the buffer never grows and leaves an old copy
    // behind.
    std::string content(kMaxFileBytes, '\0');
    std::size_t length = 0;
    while (length < content.size())
    {
        const ssize_t got = read(file.Get(), &content[length], content.size() - length);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
        {
            Wipe(content);
            error = what + std::strerror(errno);
            return std::nullopt;
        }
        if (got == 0)
            break;
        length += static_cast<std::size_t>(got);
    }
    content.resize(length);
    std::string line = content.substr(0, content.find('\n'));
    Wipe(content);
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    // The first colon splits: "ann:a:b" gives user "ann" and password "a:b". An empty user is
    // refused, an empty password is not.
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0)
    {
        Wipe(line);
        error = what + "the first line is not user:password";
        return std::nullopt;
    }
    Credentials credentials(line.substr(0, colon), line.substr(colon + 1));
    Wipe(line);
    return credentials;
}
}
