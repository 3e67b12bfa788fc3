#ifndef QELSP_EXPORTER_CIMSUBSCRIPTION_H
#define QELSP_EXPORTER_CIMSUBSCRIPTION_H

#include "CimClient.h"
#include "CimFailure.h"
#include "CimInstancePath.h"
#include "RequestBuilder.h"

#include <functional>
#include <optional>
#include <string>

namespace qelsp
{
// A step of making, checking or removing the subscription that failed, and why.
struct SubscriptionProblem
{
    std::string step; // e.g. "creating the filter"
    cimxml::CimFailure failure;

    std::string Describe() const; // "creating the filter: CIM error 7 (CIM_ERR_NOT_SUPPORTED): ..."
    bool IsCim(long status) const;
    // The object manager answered that the subscription is not there (no such instance, class or
    // namespace): it has to be made again.
    bool MeansGone() const;
};

// The three instances that send the provider's alerts to our listener, in one object manager's
// interop namespace: a filter of ZEB_SpNumericSensorAlert, a CIM-XML listener destination and
// the subscription that joins them. They are made, checked and removed one request at a time.
// Their name is the caller's and stays the same from run to run, so that what a crashed run
// left behind is found and replaced rather than added to. One thread at a time.
class CimSubscription
{
public:
    using Log = std::function<void(const std::string& line)>;

    struct Settings
    {
        cimxml::CimClientOptions client;
        std::string interopNamespace; // empty: the first of root/interop, root/PG_InterOp that has the classes
        std::string sourceNamespace;  // where the provider's alerts come from
        std::string name;             // of the filter and of the destination
        std::string destination;      // the listener's URL
    };

    CimSubscription(Settings settings, Log log);

    // Creates filter, destination and subscription. Instances of this name in the way (left by
    // an earlier run) are removed first; when one cannot be made, those made are removed again.
    std::optional<SubscriptionProblem> Make();
    // Asks the object manager for the subscription; a problem that MeansGone() when it no longer
    // has it. Nothing is made: the caller makes it again.
    std::optional<SubscriptionProblem> Check();
    // Removes what Make made, subscription first, all within one client timeout.
    std::optional<SubscriptionProblem> Remove();

    bool Made() const { return m_Subscription.has_value(); }
    // Where the instances are made; empty until the object manager answered.
    const std::string& Namespace() const { return m_Namespace; }
    const std::string& Name() const { return m_Settings.name; }

private:
    std::optional<SubscriptionProblem> MakeAll();
    std::optional<SubscriptionProblem> CreateFilter(cimxml::CimInstancePath& made);
    std::optional<SubscriptionProblem> Create(const char* step, const cimxml::CimInstance& instance,
                                              cimxml::CimInstancePath& made);
    std::optional<SubscriptionProblem> RemoveLeftovers();
    cimxml::CimInstancePath Reference(const cimxml::CimInstancePath& path) const;
    // Calls within timeoutMs (by default the client's timeout); a request the builder refuses is a
    // setup problem.
    std::optional<SubscriptionProblem> Call(const char* step, const std::function<cimxml::CimRequest()>& request,
                                            cimxml::CimResult& result, std::optional<long> timeoutMs = std::nullopt);

    const Settings m_Settings;
    const Log m_Log;
    cimxml::RequestBuilder m_Requests;
    cimxml::CimClient m_Client;
    std::string m_Namespace;
    // What Make created, removed by Remove.
    std::optional<cimxml::CimInstancePath> m_Filter;
    std::optional<cimxml::CimInstancePath> m_Destination;
    std::optional<cimxml::CimInstancePath> m_Subscription;
};
}

#endif
