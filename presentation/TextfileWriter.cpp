/*
 * Publishes text by filling a hidden file beside the target, syncing it and renaming it over the
 * target, which stays untouched until then. The first failure sets the error text, skips the
 * remaining steps towards the rename and removes the temporary file. The path check stands apart:
 * the writer does not call it.
 */
#include "TextfileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace qelsp
{
namespace
{
const mode_t TextfileMode = 0644;

// Reads errno, so call it before close or unlink can overwrite it.
std::string Reason(const std::string& what, const std::string& path)
{
    return what + " " + path + ": " + std::strerror(errno);
}

bool WriteAll(int fd, const std::string& text)
{
    // A short write resumes at this offset.
    size_t written = 0;
    while (written < text.size())
    {
        const ssize_t done = write(fd, text.data() + written, text.size() - written);
        if (done < 0 && errno == EINTR)
            continue;
        if (done < 0)
            return false;
        written += static_cast<size_t>(done);
    }
    return true;
}
}

std::string TextfilePathProblem(const std::string& path)
{
    // A trailing slash counts as a directory even where nothing exists; a path that stat cannot
    // find goes on to the suffix test.
    const bool trailingSlash = !path.empty() && path.back() == '/';
    struct stat status {};
    if (trailingSlash || (stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)))
        return "'" + path + "' names a directory: name the file in it, such as " + path + (trailingSlash ? "" : "/") +
               "qelsp.prom";
    const std::string suffix = ".prom";
    // The size test comes first, as the subtraction would wrap for a shorter path.
    if (path.size() < suffix.size() || path.compare(path.size() - suffix.size(), suffix.size(), suffix) != 0)
        return "'" + path + "' does not end in .prom: node_exporter's textfile collector reads only *.prom files";
    return "";
}

bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error)
{
    const size_t slash = path.rfind('/');
    // "/a/b.prom" gives the pattern "/a/.b.prom.XXXXXX", and "b.prom" gives "./.b.prom.XXXXXX".
    // Sharing the directory matters because rename cannot cross file systems.
    const std::string directory = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    // A leading dot and a suffix other than .prom: node_exporter's collector skips the file.
    std::string pattern = directory + (slash == std::string::npos ? "/" : "") + "." + base + ".XXXXXX";
    // mkostemp writes the chosen name over the X's, so it needs a writable, null-terminated
    // buffer.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0)
    {
        error = Reason("cannot create a temporary file in", directory);
        return false;
    }
    const std::string temporary = name.data();
    // Readable by the collector's user whatever this process's umask. Set on the descriptor:
    // changing the umask, even for a moment, would change it for every thread of the process.
    bool ok = fchmod(fd, TextfileMode) == 0 && WriteAll(fd, text) && fsync(fd) == 0;
    if (!ok)
        error = Reason("cannot write", temporary);
    // Closes after a failure too, but testing ok keeps the first error's text.
    if (close(fd) != 0 && ok)
    {
        error = Reason("cannot write", temporary);
        ok = false;
    }
    if (ok && rename(temporary.c_str(), path.c_str()) != 0)
    {
        error = Reason("cannot rename the temporary file to", path);
        ok = false;
    }
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}
}
