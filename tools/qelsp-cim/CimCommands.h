#ifndef QELSP_CIM_CIMCOMMANDS_H
#define QELSP_CIM_CIMCOMMANDS_H

#include "CommandLine.h"

#include <string>
#include <vector>

namespace qelsp::cim
{
// Each command takes its operands (CLASS, NAME) and its parsed options and returns the exit
// status; main has checked the number of operands.
int RunEnumerateNames(const std::vector<std::string>& operands, const CommandLine& line);
int RunEnumerate(const std::vector<std::string>& operands, const CommandLine& line);
int RunGet(const std::vector<std::string>& operands, const CommandLine& line);
int RunWatch(const std::vector<std::string>& operands, const CommandLine& line);
}

#endif
