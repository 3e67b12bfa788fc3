/*
 * Carries one command's provider from finding the library to unloading it. The constructor only
 * settles the namespace and the library path; a Start function then loads the library and creates
 * one interface, and Finish() unloads it and collects the broker's complaints. Failures on the way
 * are written to standard error where they occur, so callers only pass on the false they get.
 */
#include "ProviderSession.h"

#include "CmpiCodes.h"

#include <limits.h>
#include <stdlib.h>
#include <unistd.h>

#include <iostream>

namespace qelsp::cim
{
namespace
{
const char* const LibraryName = "libqelsvcprov.so.0";

std::string ToolDirectory()
{
    char path[PATH_MAX];
    // readlink does not end the text with a null character, so the string below is built from the
    // length.
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    const std::string tool(path, static_cast<size_t>(length));
    const size_t slash = tool.rfind('/');
    // "/opt/bin/tool" gives "/opt/bin". A tool directly under the root gives an empty string,
    // which still works because the caller appends "/" first.
    return slash == std::string::npos ? "." : tool.substr(0, slash);
}
}

const char* const ProviderSession::ProviderName = "ServiceProcessorProvider";
const char* const ProviderSession::DefaultNameSpace = "root/cimv2";

std::vector<OptionRule> ProviderSession::Options()
{
    return {{"--provider", true}, {"--namespace", true}};
}

std::string ProviderSession::DefaultProviderPath()
{
    const std::string built = ToolDirectory() + "/" QELSP_CIM_PROVIDER_FROM_BUILD "/" + LibraryName;
    char resolved[PATH_MAX];
    // realpath fails for a path that does not exist, so this also tests whether the build tree's
    // library is there.
    if (realpath(built.c_str(), resolved) != nullptr)
        return resolved;
    // Installed, the library lies where the dynamic linker looks for libraries by name.
    return LibraryName;
}

ProviderSession::ProviderSession(const std::string& command, const CommandLine& line)
    : m_Command(command)
    , m_NameSpace(line.Value("--namespace").value_or(DefaultNameSpace))
    , m_Provider(m_Broker, line.Value("--provider").value_or(DefaultProviderPath()), ProviderName)
{
}

ProviderSession::~ProviderSession() = default;

bool ProviderSession::StartInstances()
{
    // The && keeps the factory from being called when loading failed; Load() has then reported the
    // reason.
    return Load() && Created("ServiceProcessorProvider_Create_InstanceMI", m_Provider.CreateInstanceMI());
}

bool ProviderSession::StartIndications()
{
    return Load() && Created("ServiceProcessorProvider_Create_IndicationMI", m_Provider.CreateIndicationMI());
}

bool ProviderSession::Load()
{
    if (m_Provider.Load())
        return true;
    Report("cannot load the provider: " + m_Provider.Error() +
           "; check --provider (default: " + DefaultProviderPath() + ") and that libqelservice.so.0 is found");
    return false;
}

bool ProviderSession::Created(const char* factory, const qel::broker::Outcome& outcome)
{
    if (outcome.Ok())
        return true;
    ReportFailure(factory, outcome);
    return false;
}

bool ProviderSession::Finish()
{
    // Unloading comes first, so that mistakes the provider makes while cleaning up are among the
    // errors read below.
    bool clean = m_Provider.Unload();
    if (!clean)
        Report("cannot unload the provider: " + m_Provider.Error());
    for (const std::string& error : m_Broker.Errors())
    {
        // One complaint is enough to make the command fail, even if the unloading itself went
        // well.
        Report("the broker saw the provider misuse it: " + error);
        clean = false;
    }
    return clean;
}

void ProviderSession::ReportFailure(const std::string& what, const qel::broker::Outcome& outcome,
                                    const std::string& failedAdvice) const
{
    // With advice given, CMPI_RC_ERR_FAILED shows that advice; CMPI_RC_ERR_NOT_SUPPORTED from the
    // same call still shows the table's.
    const bool special = outcome.rc == CMPI_RC_ERR_FAILED && !failedAdvice.empty();
    Report(what + " failed with " + DescribeStatus(outcome) + ": " + (special ? failedAdvice : AdviceFor(outcome.rc)));
}

void ProviderSession::Report(const std::string& text) const
{
    std::cerr << "qelsp-cim " << m_Command << ": " << text << std::endl;
}
}
