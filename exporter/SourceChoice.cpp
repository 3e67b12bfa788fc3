/*
 * Decides whether readings come from a CIM object manager or from the device, by looking for the
 * provider in the registrations on disk. Auto walks the SFCB paths and then the OpenPegasus ones,
 * handing each to the matching checker, and stops at the first that registers the provider. The
 * checkers load files through ReadWhole and answer with a Found value, which Auto turns into the
 * choice and a reason for the log. A path that cannot be read never selects CIM; its problem is
 * only appended to the reason.
 */
#include "SourceChoice.h"

#include "TextRepair.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <string_view>

namespace qelsp
{
namespace
{
// The provider's library as both object managers name it: without "lib" and ".so".
const char* const ProviderLocation = "qelsvcprov";
// Larger files are no registration of these object managers; they are not read.
const off_t LargestFile = 64 * 1024 * 1024;

// Auto treats the three negative results differently: No paths are listed in the reason,
// Unreadable ones add their problem text, and Absent ones leave no trace.
enum class Found
{
    Yes,
    No,
    Absent,      // the file or directory is not there
    Unreadable,  // it is, but cannot be read: `problem` says why
};

// Fills content only for a regular file of at most LargestFile bytes. The checks use the open
// descriptor, not the path, so the file measured is the file read.
Found ReadWhole(const std::string& path, std::string& content, std::string& problem)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
    {
        // ENOTDIR counts as absent too: a plain file lying among the namespace directories gives a
        // path such as repository/file/instances/..., which must not be reported as a read
        // problem.
        if (errno == ENOENT || errno == ENOTDIR)
            return Found::Absent;
        problem = path + ": " + std::strerror(errno);
        return Found::Unreadable;
    }
    struct stat status {};
    // open also succeeds on a directory, so the type is checked before st_size is used as a
    // length.
    bool whole = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= LargestFile;
    if (whole)
    {
        content.assign(static_cast<size_t>(status.st_size), '\0');
        size_t got = 0;
        while (got < content.size())
        {
            // read may deliver less than asked for, so each turn continues at offset got; an
            // interrupted call is simply repeated.
            const ssize_t length = read(fd, &content[got], content.size() - got);
            if (length < 0 && errno == EINTR)
                continue;
            if (length <= 0)
                break;
            got += static_cast<size_t>(length);
        }
        // If the file shrank after fstat, this cuts off the zero bytes that were filled in but
        // never overwritten.
        content.resize(got);
    }
    close(fd);
    if (!whole)
        problem = path + ": not a registration file of a plausible size";
    return whole ? Found::Yes : Found::Unreadable;
}

// A providerRegister file: sections of "key: value" lines, one of them "location: qelsvcprov".
Found SfcbRegisters(const std::string& path, std::string& problem)
{
    std::string content;
    const Found read = ReadWhole(path, content, problem);
    if (read != Found::Yes)
        return read;
    std::istringstream lines(content);
    for (std::string line; std::getline(lines, line);)
    {
        line = Trimmed(line);
        const size_t colon = line.find(':');
        if (line.empty() || line[0] == '#' || colon == std::string::npos)
            continue;
        // The whole trimmed value must match: "location: qelsvcprov" counts, "location:
        // qelsvcprov2" does not. One match anywhere in the file is enough.
        if (Trimmed(line.substr(0, colon)) == "location" && Trimmed(line.substr(colon + 1)) == ProviderLocation)
            return Found::Yes;
    }
    return Found::No;
}

// One namespace's provider modules: PG_ProviderModule.instances holds every instance ever
// written, PG_ProviderModule.idx a line "FREE HASH OFFSET SIZE KEY" for each, FREE 1 for one
// deleted since.
Found PegasusNamespaceRegisters(const std::string& instances, std::string& problem)
{
    std::string index, records;
    const Found readIndex = ReadWhole(instances + "/PG_ProviderModule.idx", index, problem);
    // An entry without an index is passed back as Absent, which PegasusRegisters skips without
    // comment.
    if (readIndex != Found::Yes)
        return readIndex;
    const Found readRecords = ReadWhole(instances + "/PG_ProviderModule.instances", records, problem);
    if (readRecords != Found::Yes)
        return readRecords;
    std::istringstream lines(index);
    for (std::string line; std::getline(lines, line);)
    {
        std::istringstream fields(line);
        std::string free, hash;
        unsigned long long offset = 0, size = 0;
        // Malformed and deleted entries are skipped. The size is compared with what remains after
        // offset, since offset + size could wrap around: with 1000 bytes of records, offset 900
        // and size 200 fail because 200 > 100. Testing offset first keeps the subtraction from
        // going below zero.
        if (!(fields >> free >> hash >> offset >> size) || free != "0" || offset > records.size() ||
            size > records.size() - offset)
            continue;
        // The search stays within this entry's own slice, because the records file still holds the
        // text of deleted instances.
        if (std::string_view(records).substr(offset, size).find(ProviderLocation) != std::string_view::npos)
            return Found::Yes;
    }
    return Found::No;
}

// Any namespace directory of the repository (root#PG_InterOp, root#interop, ...).
Found PegasusRegisters(const std::string& repository, std::string& problem)
{
    DIR* directory = opendir(repository.c_str());
    if (!directory)
    {
        if (errno == ENOENT)
            return Found::Absent;
        problem = repository + ": " + std::strerror(errno);
        return Found::Unreadable;
    }
    // Unreadable outlasts later No results, so a namespace that could not be checked is not
    // reported as one without the provider; a Yes still overrides it and ends the scan.
    Found result = Found::No;
    while (const dirent* entry = readdir(directory))
    {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        std::string namespaceProblem;
        const Found found = PegasusNamespaceRegisters(repository + "/" + name + "/instances", namespaceProblem);
        if (found == Found::Yes)
        {
            result = Found::Yes;
            break;
        }
        if (found == Found::Unreadable)
        {
            result = Found::Unreadable;
            problem = namespaceProblem;
        }
    }
    closedir(directory);
    return result;
}

// Holds a reference to the caller's list, so a Place must not outlive the arguments of Auto.
struct Place
{
    const char* objectManager;
    Found (*registers)(const std::string& path, std::string& problem);
    const std::vector<std::string>& paths;
};
}

SourceChoice SourceChoice::Auto(const std::vector<std::string>& sfcbRegistrations,
                                const std::vector<std::string>& pegasusRepositories)
{
    // The order is the precedence: when both object managers register the provider, SFCB is the
    // one named in the reason.
    const Place places[] = {{"SFCB", &SfcbRegisters, sfcbRegistrations},
                            {"OpenPegasus", &PegasusRegisters, pegasusRepositories}};
    std::string looked, problems;
    for (const Place& place : places)
        for (const std::string& path : place.paths)
        {
            std::string problem;
            switch (place.registers(path, problem))
            {
            case Found::Yes:
                return {true, std::string("the provider is registered with ") + place.objectManager + " (" + path + ")"};
            case Found::No:
                looked += (looked.empty() ? "" : ", ") + path;
                break;
            case Found::Unreadable:
                problems += "; cannot read " + problem;
                break;
            case Found::Absent:
                break;
            }
        }
    // looked holds just the paths that were read and lacked the provider, so if it is empty
    // nothing could be examined; problems then tells unreadable paths from absent ones.
    if (looked.empty())
        return {false, "no SFCB or OpenPegasus registration found" + problems};
    return {false, "the provider is registered with no object manager (none in " + looked + ")" + problems};
}
}
