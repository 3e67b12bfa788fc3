#ifndef QEL_TESTS_READFILE_H
#define QEL_TESTS_READFILE_H

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

// A file of the test's own data, whole, byte for byte; throws when it cannot be opened, so that
// a missing file fails the test saying which.
inline std::string ReadFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        throw std::runtime_error("cannot read " + path);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

#endif
