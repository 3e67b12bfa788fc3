// --source auto against registrations as SFCB and OpenPegasus keep them: SFCB's providerRegister
// (with the provider's own registration file merged in, as sfcbrepos does) and OpenPegasus's
// file repository, whose index marks deleted instances.
#include "support/ReadFile.h"

#include "SourceChoice.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

namespace
{
namespace fs = std::filesystem;

// A registration with just the default provider; cases append to it to show what makes the
// difference.
const std::string SfcbDefaults = "[$DefaultProvider$]\n   provider: InternalProvider\n   location: sfcInternalProvider\n"
                                 "   type: instance association method\n#\n";

// A provider module instance as OpenPegasus's repository holds it (shortened).
std::string Module(const std::string& name, const std::string& location)
{
    return "<INSTANCE CLASSNAME=\"PG_ProviderModule\" >\n<PROPERTY NAME=\"Name\" TYPE=\"string\">\n<VALUE>" + name +
           "</VALUE>\n</PROPERTY>\n<PROPERTY NAME=\"Location\" CLASSORIGIN=\"PG_ProviderModule\" TYPE=\"string\">\n<VALUE>" +
           location + "</VALUE>\n</PROPERTY>\n</INSTANCE>\n";
}

// A temporary directory tree holding the registrations of one case. The path depends on the
// process ID alone, so two objects in one process would share it: a case's object has to be gone
// before the next is made.
class Places
{
public:
    Places() : m_Root(fs::temp_directory_path() / ("qelsp-source-choice-" + std::to_string(getpid())))
    {
        // Clears what an earlier process with the same ID may have left behind.
        fs::remove_all(m_Root);
        fs::create_directories(m_Root);
    }
    ~Places() { fs::remove_all(m_Root); }

    // The paths are returned whether or not anything exists there, which is how a case leaves an
    // object manager out.
    std::string Sfcb() const { return (m_Root / "sfcb" / "providerRegister").string(); }
    std::string Pegasus() const { return (m_Root / "pegasus" / "repository").string(); }

    void WriteSfcb(const std::string& text) const
    {
        fs::create_directories(m_Root / "sfcb");
        // The temporary stream is closed at the end of the statement, so the text is on disk
        // before the choice is made.
        std::ofstream(Sfcb()) << text;
    }
    // The modules in this order, each with its FREE flag (1: deleted).
    void WritePegasus(const std::vector<std::pair<std::string, char>>& modules, const std::string& extraIndexLine = "") const
    {
        const fs::path instances = fs::path(Pegasus()) / "root#PG_InterOp" / "instances";
        fs::create_directories(instances);
        fs::create_directories(fs::path(Pegasus()) / "root#cimv2" / "instances");
        std::string records, index = "0000000B\n";
        for (const auto& [record, free] : modules)
        {
            // The offset is the length of the records so far, so the line must be built before the
            // record is appended. With records of 200 and 210 bytes, the lines carry "0 200" and
            // "200 210". The key is the same in each line, so just the record tells which module
            // it is.
            index += std::string(1, free) + " C5B91465 " + std::to_string(records.size()) + " " +
                     std::to_string(record.size()) + " PG_ProviderModule.Name=\"x\"\n";
            records += record;
        }
        std::ofstream(instances / "PG_ProviderModule.instances") << records;
        // The extra line comes last and has no record behind it, which lets a case point the index
        // at bytes that do not exist.
        std::ofstream(instances / "PG_ProviderModule.idx") << index << extraIndexLine;
    }

private:
    fs::path m_Root;
};

struct ChoiceCase
{
    const char* what;
    // Writes the case's registrations into an empty tree; doing nothing means no object manager.
    std::function<void(const Places&)> make;
    bool cim;
    std::string reason;  // a part of the reason; {sfcb} and {pegasus} stand for the places
};

TEST(SourceChoice, IsCimExactlyWhereAnObjectManagerHasTheProviderRegistered)
{
    const std::string ours = ReadFile(QELSP_SFCB_REGISTRATION);
    const std::string other = Module("OperatingSystemModule", "OSProvider");
    const std::string module = Module("ServiceProcessorProviderModule", "qelsvcprov");
    // Besides presence and absence, the cases cover entries that must not count: a commented-out
    // section, a module flagged deleted, and an index line whose offset 999999 lies past the end
    // of the instances. A deleted entry must not hide a later live one of the same module. Where a
    // reason ends in "{sfcb})" or "{pegasus})", the closing parenthesis also checks that no
    // further place is listed after it.
    const ChoiceCase cases[] = {
        {"no object manager", [](const Places&) {}, false, "no SFCB or OpenPegasus registration found"},
        {"SFCB without the provider", [](const Places& p) { p.WriteSfcb(SfcbDefaults); }, false,
         "the provider is registered with no object manager (none in {sfcb})"},
        {"SFCB with the provider", [&](const Places& p) { p.WriteSfcb(SfcbDefaults + ours); }, true,
         "the provider is registered with SFCB ({sfcb})"},
        {"SFCB with the provider commented out",
         [](const Places& p) { p.WriteSfcb(SfcbDefaults + "#[ZEB_SpNumericSensor]\n#   location: qelsvcprov\n"); }, false,
         "none in {sfcb})"},
        {"SFCB's registration not a file", [](const Places& p) { fs::create_directories(p.Sfcb()); }, false,
         "cannot read {sfcb}: not a registration file"},
        {"OpenPegasus with the module", [&](const Places& p) { p.WritePegasus({{other, '0'}, {module, '0'}}); }, true,
         "the provider is registered with OpenPegasus ({pegasus})"},
        {"OpenPegasus with the module deleted", [&](const Places& p) { p.WritePegasus({{other, '0'}, {module, '1'}}); },
         false, "none in {pegasus})"},
        {"OpenPegasus registered again after a removal",
         [&](const Places& p) { p.WritePegasus({{module, '1'}, {other, '0'}, {module, '0'}}); }, true, "OpenPegasus"},
        {"an index beyond its instances",
         [&](const Places& p) { p.WritePegasus({{other, '0'}}, "0 C5B91465 999999 10 PG_ProviderModule.Name=\"y\"\n"); },
         false, "none in {pegasus})"},
        {"both, SFCB named first", [&](const Places& p) {
             // With both registered, the reason has to name SFCB, though OpenPegasus would do as
             // well.
             p.WriteSfcb(ours);
             p.WritePegasus({{module, '0'}});
         },
         true, "SFCB ({sfcb})"},
    };
    for (const ChoiceCase& test : cases)
    {
        // Made anew for each case and removed at the end of the iteration, so no registration
        // carries over to the next.
        Places places;
        test.make(places);
        const qelsp::SourceChoice choice = qelsp::SourceChoice::Auto({places.Sfcb()}, {places.Pegasus()});
        std::string reason = test.reason;
        // Puts the real paths in for the marks, as they are known only at run time. With /tmp as
        // the temporary directory and process 4711, "none in {sfcb})" becomes "none in
        // /tmp/qelsp-source-choice-4711/sfcb/providerRegister)".
        for (const auto& [mark, path] : {std::pair{"{sfcb}", places.Sfcb()}, std::pair{"{pegasus}", places.Pegasus()}})
            for (size_t at; (at = reason.find(mark)) != std::string::npos;)
                reason.replace(at, std::string(mark).size(), path);
        EXPECT_EQ(choice.cim, test.cim) << test.what << ": " << choice.reason;
        // Looks for a part of the reason, so a case can give as little as "OpenPegasus".
        EXPECT_NE(choice.reason.find(reason), std::string::npos) << test.what << ": " << choice.reason;
    }
}
}
