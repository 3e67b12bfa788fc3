/*
 * Runs the commands that read instances from the provider: listing names, listing whole instances
 * and getting one by name. Each opens a session, starts the instance interface, makes one provider
 * call, writes what came back to the session's results and leaves the exit status to Ended().
 * Results and failures take separate ways: the former go through the result channel, the latter
 * through the session's reports.
 */
#include "CimCommands.h"

#include "ExitStatus.h"
#include "ProviderSession.h"

#include <qelbroker/MofPrinter.h>

#include <vector>

namespace qelsp::cim
{
namespace
{
using qel::broker::InstanceRecord;
using qel::broker::MofPrinter;
using qel::broker::Outcome;
using qel::broker::PathRecord;

void PrintInstances(ResultChannel& results, const std::vector<InstanceRecord>& instances)
{
    // The newline goes before each instance but the first: three instances get two separators, and
    // none trails the last.
    for (size_t i = 0; i < instances.size(); ++i)
        results.Write((i > 0 ? "\n" : "") + MofPrinter::Print(instances[i]));
}

// Whatever the call returned is shown; its status decides the exit.
int Ended(ProviderSession& session, const std::string& what, const Outcome& outcome,
          const std::string& failedAdvice = std::string())
{
    // Reported before Finish(), so the failed call is named ahead of any trouble that unloading
    // brings up.
    if (!outcome.Ok())
        session.ReportFailure(what, outcome, failedAdvice);
    // Kept in a variable so that the session is finished after a failed call too; written straight
    // into the && below, it would be skipped then.
    const bool finished = session.Finish();
    return outcome.Ok() && finished ? ExitSuccess : ExitFailure;
}
}

int RunEnumerateNames(const std::vector<std::string>& operands, const CommandLine& line)
{
    ProviderSession session("enumerate-names", line);
    // No message here, as the session has already reported why it could not start.
    if (!session.StartInstances())
        return ExitFailure;
    const PathRecord classPath(session.NameSpace(), operands[0]);
    const Outcome outcome = session.Provider().EnumerateInstanceNames(classPath);
    // Written before the status is looked at, so names returned along with an error are still
    // shown.
    for (const PathRecord& path : outcome.result.paths)
        session.Results().Write(path.ToString() + "\n");
    return Ended(session, "enumInstanceNames of " + classPath.ToString(), outcome);
}

int RunEnumerate(const std::vector<std::string>& operands, const CommandLine& line)
{
    ProviderSession session("enumerate", line);
    if (!session.StartInstances())
        return ExitFailure;
    const PathRecord classPath(session.NameSpace(), operands[0]);
    const Outcome outcome = session.Provider().EnumerateInstances(classPath);
    PrintInstances(session.Results(), outcome.result.instances);
    return Ended(session, "enumInstances of " + classPath.ToString(), outcome);
}

int RunGet(const std::vector<std::string>& operands, const CommandLine& line)
{
    ProviderSession session("get", line);
    if (!session.StartInstances())
        return ExitFailure;
    PathRecord instancePath(session.NameSpace(), operands[0]);
    // Keys reach a provider from a client as CIM strings.
    instancePath.AddKey("Name", qel::broker::Value::String(operands[1]));
    const Outcome outcome = session.Provider().GetInstance(instancePath);
    PrintInstances(session.Results(), outcome.result.instances);
    // Reaches the user only when the call ends with CMPI_RC_ERR_FAILED; for other codes the
    // session takes the advice from the code table.
    const std::string advice = "no instance of " + operands[0] + " has a Name beginning with " +
                               MofPrinter::Quote(operands[1]) + ", or it could not be read; 'qelsp-cim enumerate-names " +
                               operands[0] + "' lists the names";
    return Ended(session, "getInstance of " + instancePath.ToString(), outcome, advice);
}
}
