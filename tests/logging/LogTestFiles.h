/*
 * Gives tests a scratch directory, small whole-file helpers and a way to read what was printed to
 * a standard stream. A TempDir has to outlive the captures and handlers that keep files in it,
 * because its destructor deletes the directory; declaring it first ensures that.
 */
#ifndef QEL_TESTS_LOGTESTFILES_H
#define QEL_TESTS_LOGTESTFILES_H

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// A fresh directory for one test's configuration and log files, removed with its contents.
class TempDir
{
public:
    TempDir()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/qellog.XXXXXX";
        // mkdtemp writes the chosen name over the X characters, so it needs the string's own
        // writable buffer.
        if (mkdtemp(&pattern[0]) == nullptr)
            ADD_FAILURE() << "cannot make a temporary directory";
        m_Path = pattern;
    }
    ~TempDir() { std::system(("rm -rf '" + m_Path + "'").c_str()); }

    const std::string& Root() const { return m_Path; }
    std::string Path(const std::string& name) const { return m_Path + "/" + name; }

private:
    std::string m_Path;
};

inline void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream content;
    // A file that cannot be opened gives an empty string.
    content << file.rdbuf();
    return content.str();
}

inline bool FileExists(const std::string& path)
{
    struct stat status;
    return stat(path.c_str(), &status) == 0;
}

inline long FileSize(const std::string& path)
{
    struct stat status;
    // -1 tells a missing file from an empty one, whose size is 0.
    return stat(path.c_str(), &status) == 0 ? static_cast<long>(status.st_size) : -1;
}

// Redirects a standard stream's descriptor into a file until Stop(), which returns what came.
class OutputCapture
{
public:
    OutputCapture(FILE* stream, const std::string& path) : m_Stream(stream), m_Path(path)
    {
        // Text still buffered belongs to the old destination, so it is flushed before the
        // descriptor changes.
        std::fflush(m_Stream);
        m_Saved = dup(fileno(m_Stream));
        int const file = open(m_Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, fileno(m_Stream));
        close(file);
    }
    ~OutputCapture() { Stop(); }

    std::string Stop()
    {
        if (m_Saved >= 0)
        {
            // The buffer must reach the file before the descriptor is put back.
            std::fflush(m_Stream);
            dup2(m_Saved, fileno(m_Stream));
            close(m_Saved);
            // Marks the stream as restored: a later Stop(), such as the destructor's, just reads
            // the file again.
            m_Saved = -1;
        }
        return ReadFile(m_Path);
    }

private:
    FILE* m_Stream;
    std::string m_Path;
    int m_Saved;
};

#endif
