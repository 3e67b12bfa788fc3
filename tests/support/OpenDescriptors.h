#ifndef QEL_TESTS_OPENDESCRIPTORS_H
#define QEL_TESTS_OPENDESCRIPTORS_H

#include <dirent.h>
#include <sys/types.h>

#include <cstddef>
#include <string>

// How many entries the process's descriptor directory lists (its open descriptors, with "." and
// ".."); 0 when it cannot be read. Compared before and after, it shows descriptors kept open.
inline std::size_t OpenDescriptorsOf(pid_t pid)
{
    std::size_t count = 0;
    DIR* directory = opendir(("/proc/" + std::to_string(pid) + "/fd").c_str());
    if (directory == nullptr)
        return 0;
    while (readdir(directory) != nullptr)
        ++count;
    closedir(directory);
    return count;
}

#endif
