#ifndef QELSP_CIM_PROVIDERSESSION_H
#define QELSP_CIM_PROVIDERSESSION_H

#include "CommandLine.h"
#include "ResultChannel.h"

#include <qelbroker/Broker.h>
#include <qelbroker/Outcome.h>
#include <qelbroker/ProviderLoader.h>

#include <string>
#include <vector>

namespace qelsp::cim
{
// The provider as one command uses it: our broker, the library loaded by path and the one
// interface the command needs. Failures are reported to standard error as
// "qelsp-cim COMMAND: ..." with the CMPI code and what to check.
class ProviderSession
{
public:
    static const char* const ProviderName;
    static const char* const DefaultNameSpace;

    // --provider PATH and --namespace NS, which every command takes.
    static std::vector<OptionRule> Options();
    // The provider of the build tree the tool was built in, else the library's name alone, which
    // the dynamic linker finds where an installation puts it.
    static std::string DefaultProviderPath();

    ProviderSession(const std::string& command, const CommandLine& line);
    ~ProviderSession();
    ProviderSession(const ProviderSession&) = delete;
    ProviderSession& operator=(const ProviderSession&) = delete;

    // Load the library and create the instance or the indication interface; false once the
    // failure is reported.
    bool StartInstances();
    bool StartIndications();
    // Cleans up and unloads as an object manager does, then reports any mistake the broker saw
    // the provider make; false once the failure is reported.
    bool Finish();

    qel::broker::Broker& Broker() { return m_Broker; }
    qel::broker::ProviderLoader& Provider() { return m_Provider; }
    const std::string& NameSpace() const { return m_NameSpace; }
    ResultChannel& Results() { return m_Results; }

    // "qelsp-cim COMMAND: WHAT failed with <status>: <advice>". CMPI_RC_ERR_FAILED means
    // something else for each operation: `failedAdvice`, when given, is the advice for it.
    void ReportFailure(const std::string& what, const qel::broker::Outcome& outcome,
                       const std::string& failedAdvice = std::string()) const;
    // "qelsp-cim COMMAND: TEXT"
    void Report(const std::string& text) const;

private:
    bool Load();
    bool Created(const char* factory, const qel::broker::Outcome& outcome);

    const std::string m_Command;
    const std::string m_NameSpace;
    // Before the broker and the provider, so that nothing they print reaches the results.
    ResultChannel m_Results;
    qel::broker::Broker m_Broker;
    qel::broker::ProviderLoader m_Provider;  // unloads before the broker goes
};
}

#endif
