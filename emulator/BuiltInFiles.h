#ifndef QEL_EMU_BUILTINFILES_H
#define QEL_EMU_BUILTINFILES_H

#include <string>
#include <vector>

namespace qel::emu {

// The profiles and scenarios shipped in emulator/profiles and emulator/scenarios, compiled in so
// that the emulator needs no files at run time.
struct BuiltInFile
{
    const char* name;  // the file name without ".toml"
    const char* text;
};

const std::vector<BuiltInFile>& BuiltInProfiles();
const std::vector<BuiltInFile>& BuiltInScenarios();

// The text a name stands for: a file when it contains a '/' or ends in ".toml", otherwise one of
// `builtIns`. `origin` receives the name to quote in messages. Throws EmulatorError, using
// `what` ("profile", "scenario") in its message.
std::string ReadNamedText(const std::string& nameOrPath, const std::vector<BuiltInFile>& builtIns,
                          const char* what, std::string& origin);
// "default, entry"
std::string BuiltInNames(const std::vector<BuiltInFile>& builtIns);

}  // namespace qel::emu

#endif
