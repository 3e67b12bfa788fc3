/*
 * Checks the pieces that need no running exporter: the model and BIOS version of the terminal, and
 * the textfile written for node_exporter's collector. Tests that touch files work in a
 * ScratchDirectory of their own, which is removed when the test returns. The textfile tests look
 * at what another process would see: the content, the mode, the names left in the directory and
 * the error text. Two of them change the umask, which belongs to the whole process, and put the
 * old one back at the end.
 */
#include "TerminalIdentity.h"
#include "TextfileWriter.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
// Owns a new directory under /tmp. The destructor removes the files in it and then the directory;
// rmdir needs it empty, and unlink does not remove directories, so a test that makes a
// subdirectory has to remove it itself.
class ScratchDirectory
{
public:
    ScratchDirectory()
    {
        char pattern[] = "/tmp/qelsp-exporter-test-XXXXXX";
        m_Path = mkdtemp(pattern);
    }
    ~ScratchDirectory()
    {
        for (const std::string& name : Names())
            unlink((m_Path + "/" + name).c_str());
        rmdir(m_Path.c_str());
    }
    const std::string& Path() const { return m_Path; }
    // Lists the entries other than . and .. in the order readdir gives, which is not sorted. The
    // tests compare it with at most one name, so the order does not matter to them.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        DIR* directory = opendir(m_Path.c_str());
        while (const dirent* entry = readdir(directory))
            if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
                names.push_back(entry->d_name);
        closedir(directory);
        return names;
    }
    void Write(const std::string& name, const std::string& text) const { std::ofstream(m_Path + "/" + name) << text; }

private:
    std::string m_Path;
};

TEST(Model, IsNamedByTheBiosVersionsFirstTwoCharacters)
{
    // Two characters are enough, as 86 shows. The match is case-sensitive, and a version that is
    // too short or not in the table gives an empty model.
    const std::pair<const char*, const char*> cases[] = {
        {"84.12.03", "Tessaly Entry"}, {"85A1", "Tessaly Value/Performance"}, {"86", "Tessaly Q7"},
        {"8D.31.07", "Brodin"},        {"X9.00", "Morvath Premium"},          {"8d.31.07", ""},
        {"8", ""},                     {"", ""},                               {"99.1", ""},
    };
    for (const auto& [version, model] : cases)
        EXPECT_EQ(qelsp::ModelOfBiosVersion(version), model) << version;
}

TEST(BiosVersion, IsTheFilesFirstLineWithoutTrailingSpace)
{
    ScratchDirectory scratch;
    const std::pair<const char*, const char*> cases[] = {
        {"8D.31.07\n", "8D.31.07"}, {"8D.31.07  \r\n", "8D.31.07"}, {"X9\nsecond line\n", "X9"}, {"", ""}};
    for (const auto& [content, version] : cases)
    {
        // Write truncates, so each case sees its own content alone.
        scratch.Write("bios_version", content);
        EXPECT_EQ(qelsp::ReadBiosVersion(scratch.Path() + "/bios_version"), version) << content;
    }
    // A missing file gives an empty version, the same as an empty file, and no exception.
    EXPECT_EQ(qelsp::ReadBiosVersion(scratch.Path() + "/missing"), "");
}

TEST(Textfile, ReplacesTheFileAndLeavesNoTemporaryBehind)
{
    ScratchDirectory scratch;
    const std::string path = scratch.Path() + "/qelsp.prom";
    std::string error;
    ASSERT_TRUE(qelsp::WriteFileAtomically(path, "first\n", error)) << error;
    // The second write has to go over an existing file, which the first did not.
    ASSERT_TRUE(qelsp::WriteFileAtomically(path, "second\n", error)) << error;
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(text.str(), "second\n");
    // The exact list shows both that the target is there and that no temporary is left next to it.
    EXPECT_EQ(scratch.Names(), std::vector<std::string>{"qelsp.prom"});
}

// The umask as /proc tells it, which reading leaves alone (umask(2) can only be read by setting it).
mode_t CurrentUmask()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0)
            return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
    ADD_FAILURE() << "no Umask line in /proc/self/status";
    return 0;
}

TEST(Textfile, IsReadableByTheCollectorWhateverTheUmask)
{
    ScratchDirectory scratch;
    const std::string path = scratch.Path() + "/qelsp.prom";
    const mode_t saved = umask(0);
    // 0077 would take the read bits of group and others away from a newly made file, and 0000
    // would take nothing away. The same 0644 under both means that the mode does not depend on the
    // umask.
    for (const mode_t mask : {0077, 0000, 0022})
    {
        umask(mask);
        std::string error;
        ASSERT_TRUE(qelsp::WriteFileAtomically(path, "x\n", error)) << error;
        struct stat status {};
        ASSERT_EQ(stat(path.c_str(), &status), 0);
        // The mask drops the file type but keeps the set-id and sticky bits, so these would show
        // as well.
        EXPECT_EQ(status.st_mode & 07777, 0644u) << "umask " << std::oct << mask;
    }
    umask(saved);
}

// Another thread's files get the umask the process has set, even while textfiles are written.
TEST(Textfile, NeverTouchesTheProcessUmask)
{
    ScratchDirectory scratch;
    // Set before the watcher starts and restored after it is joined, because the watcher counts
    // any other value as a change. 027 differs from the usual 022, so a reset to the default would
    // be noticed.
    const mode_t saved = umask(027);
    std::atomic<bool> done{false};
    std::atomic<int> seenOther{0};
    std::thread watcher([&] {
        while (!done)
            if (CurrentUmask() != 027)
                ++seenOther;
    });
    std::string error;
    // Stops at the first error, which is then reported below instead of being overwritten.
    for (int i = 0; i < 300 && error.empty(); ++i)
        qelsp::WriteFileAtomically(scratch.Path() + "/qelsp.prom", "x\n", error);
    done = true;
    watcher.join();
    umask(saved);
    EXPECT_EQ(error, "");
    EXPECT_EQ(seenOther, 0);
}

TEST(Textfile, ThatCannotBeWrittenSaysWhyAndLeavesNothing)
{
    ScratchDirectory scratch;
    std::string error;
    // The directory is missing, so no temporary can be made either, and the error has to name the
    // path.
    EXPECT_FALSE(qelsp::WriteFileAtomically(scratch.Path() + "/missing/qelsp.prom", "x", error));
    EXPECT_NE(error.find("missing"), std::string::npos) << error;
    // A directory in the file's place: the rename fails, the temporary goes.
    mkdir((scratch.Path() + "/taken").c_str(), 0755);
    EXPECT_FALSE(qelsp::WriteFileAtomically(scratch.Path() + "/taken", "x", error));
    EXPECT_NE(error.find("rename"), std::string::npos) << error;
    // Removed before the check, so that an empty list means no temporary was left.
    rmdir((scratch.Path() + "/taken").c_str());
    EXPECT_TRUE(scratch.Names().empty());
}

// What the collector would never read is said before anything is written.
TEST(Textfile, APathTheCollectorNeverReadsIsNamedWithTheReason)
{
    ScratchDirectory scratch;
    const std::string dir = scratch.Path();
    // An empty string means no problem. A trailing slash is enough to count as a directory, even
    // where nothing exists, while a bare path counts as one because it is one on the disk. The
    // ending is .prom with its dot, so the name prom alone is refused.
    const std::pair<std::string, std::string> cases[] = {
        {dir + "/", "'" + dir + "/' names a directory: name the file in it, such as " + dir + "/qelsp.prom"},
        {dir, "'" + dir + "' names a directory: name the file in it, such as " + dir + "/qelsp.prom"},
        {dir + "/new.prom/", "'" + dir + "/new.prom/' names a directory: name the file in it, such as " + dir +
                                 "/new.prom/qelsp.prom"},
        {"ok.txt", "'ok.txt' does not end in .prom: node_exporter's textfile collector reads only *.prom files"},
        {dir + "/qelsp.prom.tmp", "'" + dir + "/qelsp.prom.tmp' does not end in .prom: node_exporter's textfile "
                                  "collector reads only *.prom files"},
        {"prom", "'prom' does not end in .prom: node_exporter's textfile collector reads only *.prom files"},
        {dir + "/qelsp.prom", ""},
        {"qelsp.prom", ""},
        {dir + "/missing/qelsp.prom", ""},  // the write says why it fails
    };
    for (const auto& [path, problem] : cases)
        EXPECT_EQ(qelsp::TextfilePathProblem(path), problem) << path;
}
}
