// qelsvcp-emu: runs any program against an emulated terminal by preloading the emulator library.

#include "BuiltInFiles.h"
#include "EmulatedDriver.h"
#include "EmulatorError.h"
#include "Scenario.h"
#include "ServiceProcessorModel.h"
#include "TerminalProfile.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace qel::emu;

#if defined(__SANITIZE_ADDRESS__)
extern "C" void __asan_init();
#define QELEMU_SANITIZER_SYMBOL reinterpret_cast<void*>(&__asan_init)
#elif defined(__SANITIZE_THREAD__)
extern "C" void __tsan_init();
#define QELEMU_SANITIZER_SYMBOL reinterpret_cast<void*>(&__tsan_init)
#endif

namespace {

constexpr const char* kLibraryName = "libqelsvcp_emu.so";
constexpr int kUsageError = 2;
// Exit status when the library cannot be found or the command cannot be started; shells use the
// same number for a command not found.
constexpr int kCannotRun = 127;

void PrintHelp()
{
    std::printf(
        "Usage: qelsvcp-emu [--profile P] [--scenario S [--start-file F]] [--] COMMAND [ARGS...]\n"
        "Runs COMMAND against an emulated terminal: its opens, ioctls and closes of /dev/qelsvcp\n"
        "reach an emulated driver and service processor instead of the kernel.\n"
        "\n"
        "  --profile P    the terminal: a built-in profile (%s) or a TOML file;\n"
        "                 default: default\n"
        "  --scenario S   timed events: a built-in scenario (%s) or a TOML file; its clock\n"
        "                 starts when COMMAND first opens /dev/qelsvcp\n"
        "  --start-file F the scenario's clock starts later: once file F exists (checked\n"
        "                 every 50 ms from the first open on), as when another program\n"
        "                 runs 'touch F'\n"
        "  --show-profile P, --show-scenario S\n"
        "                 print a built-in profile or scenario: a start for describing your own\n"
        "  --help         this text\n"
        "\n"
        "A name containing '/' or ending in .toml is a file.\n",
        BuiltInNames(BuiltInProfiles()).c_str(), BuiltInNames(BuiltInScenarios()).c_str());
}

// Prints the named text and ends the process: 0 on success, kUsageError when the name cannot be
// read. ParseOptions relies on it never returning, or the name would go on to be stored as an
// option.
[[noreturn]] void Show(const std::string& name, const std::vector<BuiltInFile>& builtIns, const char* what)
{
    std::string origin;
    try
    {
        std::fputs(ReadNamedText(name, builtIns, what, origin).c_str(), stdout);
    }
    catch (const EmulatorError& error)
    {
        std::fprintf(stderr, "qelsvcp-emu: %s\n", error.what());
        std::exit(kUsageError);
    }
    std::exit(0);
}

[[noreturn]] void UsageError(const std::string& message)
{
    std::fprintf(stderr, "qelsvcp-emu: %s\nTry 'qelsvcp-emu --help'.\n", message.c_str());
    std::exit(kUsageError);
}

// An empty scenario or startFile means none. command holds pointers into argv, not copies, and
// ends with the null that execvp needs.
struct Options
{
    std::string profile = "default";
    std::string scenario;
    std::string startFile;
    std::vector<char*> command;
};

// Reads options up to the first argument that is not one and leaves the rest to the command, so
// the command's own options are not taken here: `--profile P cat -n x` sets profile to P and
// command to cat, -n, x. Bad usage exits instead of returning.
Options ParseOptions(int argc, char** argv)
{
    Options options;
    int i = 1;
    for (; i < argc; ++i)
    {
        const std::string argument = argv[i];
        if (argument == "--help" || argument == "-h")
        {
            PrintHelp();
            std::exit(0);
        }
        if (argument == "--")
        {
            // Steps past `--` itself, which would otherwise be run as the command. A command whose
            // name begins with '-' can only be given this way.
            ++i;
            break;
        }
        if (argument == "--profile" || argument == "--scenario" || argument == "--start-file" ||
            argument == "--show-profile" || argument == "--show-scenario")
        {
            if (i + 1 >= argc)
                UsageError(argument + " needs a value");
            // The value is taken whatever it looks like, even with a leading '-', and ++i keeps it
            // from being read as the next argument.
            const std::string value = argv[++i];
            if (argument == "--show-profile")
                Show(value, BuiltInProfiles(), "profile");
            if (argument == "--show-scenario")
                Show(value, BuiltInScenarios(), "scenario");
            if (argument == "--start-file")
                options.startFile = value;
            else
                (argument == "--profile" ? options.profile : options.scenario) = value;
            continue;
        }
        if (argument.rfind("-", 0) == 0)
            UsageError("unknown option " + argument);
        break;
    }
    options.command.assign(argv + i, argv + argc);
    if (options.command.empty())
        UsageError("no command to run");
    // Checked after the loop so that the two options may come in either order.
    if (!options.startFile.empty() && options.scenario.empty())
        UsageError("--start-file starts a scenario: give one with --scenario");
    // Added only after the check for an empty command, which the null would defeat.
    options.command.push_back(nullptr);
    return options;
}

// Loads the profile and the scenario as the preloaded emulator will, so that a mistake is told
// here rather than by a program that finds no device.
void CheckConfiguration(const Options& options)
{
    std::string origin;
    const std::string profileText = ReadNamedText(options.profile, BuiltInProfiles(), "profile", origin);
    // A scenario names sensors, so it can only be checked against a terminal already configured
    // from the profile.
    ServiceProcessorModel terminal;
    terminal.Configure(TerminalProfile::Parse(profileText, origin));
    // Parse takes origin by reference and so sees what ReadNamedText stores in it, whichever
    // argument is evaluated first.
    if (!options.scenario.empty())
        Scenario::Parse(ReadNamedText(options.scenario, BuiltInScenarios(), "scenario", origin), origin, terminal);
}

// The part before the last slash, or "." without one: /opt/bin/tool gives /opt/bin. For /tool it
// gives an empty string, which the slash added by FindLibrary turns back into the root.
std::string Directory(const std::string& path)
{
    const std::string::size_type slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

// The emulator library built or installed beside this launcher, else at the install path.
std::string FindLibrary()
{
    std::vector<std::string> candidates;
    char self[4096];
    // readlink adds no terminating null, so the returned length bounds the string. When it fails,
    // only the install path is tried.
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length > 0)
    {
        const std::string directory = Directory(std::string(self, static_cast<std::size_t>(length)));
        candidates.push_back(directory + "/" + kLibraryName);
        candidates.push_back(directory + "/../lib/" + kLibraryName);
    }
    candidates.push_back(std::string(QELEMU_INSTALL_LIBDIR) + "/" + kLibraryName);
    for (const std::string& candidate : candidates)
        if (access(candidate.c_str(), R_OK) == 0)
            return candidate;
    std::string tried;
    for (const std::string& candidate : candidates)
        tried += "\n  " + candidate;
    std::fprintf(stderr, "qelsvcp-emu: cannot find the emulator library; looked for:%s\n", tried.c_str());
    std::exit(kCannotRun);
}

// The preload list: a sanitizer runtime that the launcher and the library were built with must
// come first in the process, then the emulator, then whatever was preloaded already.
std::string PreloadList(const std::string& library)
{
    std::string list;
#ifdef QELEMU_SANITIZER_SYMBOL
    Dl_info info;
    // dladdr names the loaded object that holds the sanitizer's init function, which is the file
    // to preload.
    if (dladdr(QELEMU_SANITIZER_SYMBOL, &info) != 0 && info.dli_fname != nullptr)
        list = std::string(info.dli_fname) + ":";
#endif
    list += library;
    const char* existing = std::getenv("LD_PRELOAD");
    if (existing != nullptr && *existing != '\0')
        list += std::string(":") + existing;
    return list;
}

}  // namespace

int main(int argc, char** argv)
{
    const Options options = ParseOptions(argc, argv);
    try
    {
        CheckConfiguration(options);
    }
    catch (const EmulatorError& error)
    {
        std::fprintf(stderr, "qelsvcp-emu: %s\n", error.what());
        return kUsageError;
    }

    const std::string preload = PreloadList(FindLibrary());
    // Overwriting loses nothing: PreloadList has already appended the old value.
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv(EmulatedDriver::kProfileVariable, options.profile.c_str(), 1);
    // Removes a variable inherited from the caller's environment, which would otherwise give the
    // command a scenario that was not asked for.
    if (options.scenario.empty())
        unsetenv(EmulatedDriver::kScenarioVariable);
    else
        setenv(EmulatedDriver::kScenarioVariable, options.scenario.c_str(), 1);
    if (options.startFile.empty())
        unsetenv(EmulatedDriver::kScenarioStartVariable);
    else
        setenv(EmulatedDriver::kScenarioStartVariable, options.startFile.c_str(), 1);

    // Replaces this process, so the command keeps its process ID and its exit status reaches the
    // caller directly; the lines below run only when that failed.
    execvp(options.command[0], options.command.data());
    std::fprintf(stderr, "qelsvcp-emu: cannot run %s: %s\n", options.command[0], std::strerror(errno));
    return kCannotRun;
}
