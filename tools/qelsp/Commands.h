#ifndef QELSP_COMMANDS_H
#define QELSP_COMMANDS_H

#include <string>
#include <vector>

namespace qelsp
{
// Each command takes the arguments after its name and returns the exit status. A command line
// it cannot accept throws UsageError.
int RunSensors(const std::vector<std::string>& args);
int RunLeds(const std::vector<std::string>& args);
int RunWatch(const std::vector<std::string>& args);
int RunMonitor(const std::vector<std::string>& args);
int RunSmbios(const std::vector<std::string>& args);
int RunExport(const std::vector<std::string>& args);
}

#endif
