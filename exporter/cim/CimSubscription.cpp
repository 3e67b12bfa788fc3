/*
 * Makes, checks and removes the filter, listener destination and subscription through which an
 * object manager sends alerts. Make runs MakeAll, clears leftovers of the same name and tries once
 * more if some are in the way, and calls Remove when it fails. The three optional paths record
 * what has been made, and Remove works from them. CreateFilter finds the interop namespace that
 * the other requests use, so the filter has to come first. Requests go through Call, which turns a
 * failure into a SubscriptionProblem naming the step.
 */
#include "CimSubscription.h"

#include "CimName.h"
#include "IndicationSubscription.h"
#include "ZebClasses.h"

#include <chrono>
#include <stdexcept>

namespace qelsp
{
namespace
{
// CIM status codes. They mean something only in a failure of kind Cim, which is why they are
// compared through IsCim.
const long CimErrInvalidNamespace = 3;
const long CimErrInvalidClass = 5;
const long CimErrNotFound = 6;
const long CimErrAlreadyExists = 11;

const char* const FilterClass = "CIM_IndicationFilter";
const char* const DestinationClass = "CIM_ListenerDestinationCIMXML";
const char* const SubscriptionClass = "CIM_IndicationSubscription";
// Where SFCB and OpenPegasus (as built by default) keep subscriptions, in the order tried.
const char* const InteropNamespaces[] = {"root/interop", "root/PG_InterOp"};

cimxml::CimProperty Uint16Property(const char* name, const char* value)
{
    cimxml::CimProperty property;
    property.name = name;
    property.type = cimxml::CimType::Uint16;
    property.isNull = false;
    property.value = value;
    return property;
}

// The Name key of an instance path; empty when it has none.
std::string NameKey(const cimxml::CimInstancePath& path)
{
    // Reference keys are passed over, as they point to another instance instead of holding a name.
    for (const cimxml::CimKeyBinding& key : path.keys)
        if (key.valueType != cimxml::CimKeyBinding::ValueType::Reference && cimxml::CimNamesEqual(key.name, "Name"))
            return key.value;
    return {};
}

// The Name key of the instance a reference key of the path points to.
std::string ReferencedName(const cimxml::CimInstancePath& path, const char* keyName)
{
    // The pointer is tested first because the key's reference is dereferenced below; keys that
    // hold a plain value have none.
    for (const cimxml::CimKeyBinding& key : path.keys)
        if (key.reference && cimxml::CimNamesEqual(key.name, keyName))
            return NameKey(*key.reference);
    return {};
}

bool Failed(const std::optional<SubscriptionProblem>& problem, long cimStatus)
{
    return problem && problem->IsCim(cimStatus);
}
}

std::string SubscriptionProblem::Describe() const
{
    return step + ": " + failure.Describe();
}

// The kind counts as much as the number: a transport failure with code 6 is not CimErrNotFound.
bool SubscriptionProblem::IsCim(long status) const
{
    return failure.kind == cimxml::CimFailure::Kind::Cim && failure.code == status;
}

bool SubscriptionProblem::MeansGone() const
{
    return IsCim(CimErrNotFound) || IsCim(CimErrInvalidNamespace) || IsCim(CimErrInvalidClass);
}

// The client and the namespace are taken from m_Settings because the parameter has been moved
// from. This relies on m_Settings being declared before both, since members are initialised in the
// order of declaration.
CimSubscription::CimSubscription(Settings settings, Log log)
    : m_Settings(std::move(settings)), m_Log(std::move(log)), m_Client(m_Settings.client),
      m_Namespace(m_Settings.interopNamespace)
{
}

// The order at the end matters: Remove sends its requests to m_Namespace, so the namespace may be
// cleared only after it. One given in the settings is kept.
std::optional<SubscriptionProblem> CimSubscription::Make()
{
    // What an earlier Make left is gone, or was not removed: then it is found below by its name.
    m_Filter.reset();
    m_Destination.reset();
    m_Subscription.reset();
    std::optional<SubscriptionProblem> problem = MakeAll();
    if (Failed(problem, CimErrAlreadyExists))
    {
        m_Log("alerts: instances named \"" + m_Settings.name + "\" are already in " + m_Namespace +
              " (left by an earlier run?): removing them to make the subscription anew");
        // This also deletes what the first MakeAll has just made, since it bears the same name. If
        // that was the filter, m_Filter may still hold its old path when the second try fails,
        // which does no harm because Remove accepts "not found". There is no third try.
        problem = RemoveLeftovers();
        if (!problem)
            problem = MakeAll();
    }
    // A half-made subscription is taken back, so that the next try starts afresh.
    if (problem)
        Remove();
    // Another object manager may answer now: the namespace is looked for again next time.
    if (Failed(problem, CimErrInvalidNamespace) && m_Settings.interopNamespace.empty())
        m_Namespace.clear();
    // The caller learns what stopped the making; a problem that Remove met on the way is not
    // reported.
    return problem;
}

// Each path is stored as soon as its instance exists, so that after a later failure Remove knows
// what to take back.
std::optional<SubscriptionProblem> CimSubscription::MakeAll()
{
    cimxml::CimInstancePath filter, destination, subscription;
    if (std::optional<SubscriptionProblem> problem = CreateFilter(filter))
        return problem;
    m_Filter = filter;

    cimxml::CimInstance handler =
        cimxml::IndicationSubscription::Destination(DestinationClass, m_Settings.name, m_Settings.destination);
    handler.properties.push_back(Uint16Property("PersistenceType", "2")); // permanent: kept over restarts
    if (std::optional<SubscriptionProblem> problem = Create("creating the listener destination", handler, destination))
        return problem;
    m_Destination = destination;

    // The subscription comes last because it refers to the other two by the paths the object
    // manager returned for them.
    cimxml::CimInstance joined = cimxml::IndicationSubscription::Subscription(Reference(filter), Reference(destination));
    joined.properties.insert(joined.properties.begin(), Uint16Property("SubscriptionState", "2")); // enabled
    if (std::optional<SubscriptionProblem> problem = Create("creating the subscription", joined, subscription))
        return problem;
    m_Subscription = subscription;
    return std::nullopt;
}

// Without a known namespace, creating the filter is itself the probe: the candidate that accepts
// it already holds the filter, and no further request is needed.
std::optional<SubscriptionProblem> CimSubscription::CreateFilter(cimxml::CimInstancePath& made)
{
    const cimxml::CimInstance filter = cimxml::IndicationSubscription::Filter(
        m_Settings.name, std::string("SELECT * FROM ") + cimxml::ZebClasses::kAlert, m_Settings.sourceNamespace);
    if (!m_Namespace.empty())
        return Create("creating the filter", filter, made);

    // The interop namespace is the first candidate whose object manager does not say it lacks it.
    std::string refusals;
    for (const char* candidate : InteropNamespaces)
    {
        // Set before the call because Create sends to m_Namespace.
        m_Namespace = candidate;
        std::optional<SubscriptionProblem> problem = Create("creating the filter", filter, made);
        // Anything but these two errors ends the search, a refusal included. If root/interop
        // answers 3 and root/PG_InterOp answers 11, the namespace is root/PG_InterOp, and Make
        // goes on to remove the leftovers there.
        if (!Failed(problem, CimErrInvalidNamespace) && !Failed(problem, CimErrInvalidClass))
        {
            if (problem && problem->failure.kind != cimxml::CimFailure::Kind::Cim)
                m_Namespace.clear(); // no answer: nothing learnt
            else
                m_Log("alerts: the object manager's interop namespace is " + m_Namespace);
            return problem;
        }
        refusals += std::string(refusals.empty() ? "" : "; ") + candidate + ": " + problem->failure.Describe();
    }
    m_Namespace.clear();
    // Reported as an invalid namespace even if a candidate answered with an invalid class, so that
    // MeansGone() holds; the text keeps the answer of each candidate.
    return SubscriptionProblem{"finding the interop namespace",
                               {cimxml::CimFailure::Kind::Cim, CimErrInvalidNamespace, refusals}};
}

std::optional<SubscriptionProblem> CimSubscription::Create(const char* step, const cimxml::CimInstance& instance,
                                                           cimxml::CimInstancePath& made)
{
    cimxml::CimResult result;
    if (std::optional<SubscriptionProblem> problem =
            Call(step, [&] { return m_Requests.CreateInstance(m_Namespace, instance); }, result))
        return problem;
    // Without a returned path the instance could be neither referred to nor removed later, so this
    // counts as a failure.
    if (result.instanceNames.empty())
        return SubscriptionProblem{step, {cimxml::CimFailure::Kind::Document, 0, "no instance name returned"}};
    made = result.instanceNames.front();
    return std::nullopt;
}

std::optional<SubscriptionProblem> CimSubscription::Check()
{
    // No request is sent. The code is that of a missing instance, so MeansGone() tells the caller
    // to make the subscription, just as when the object manager has lost it.
    if (!m_Subscription)
        return SubscriptionProblem{"checking the subscription", {cimxml::CimFailure::Kind::Cim, CimErrNotFound, "not made"}};
    cimxml::CimResult result;
    std::optional<SubscriptionProblem> problem =
        Call("checking the subscription", [&] { return m_Requests.GetInstance(m_Namespace, *m_Subscription); }, result);
    // Only now does Made() turn false; after a timeout, say, the path stays and can be checked
    // again. The filter and destination paths are kept for Remove.
    if (problem && problem->MeansGone())
        m_Subscription.reset();
    return problem;
}

std::optional<SubscriptionProblem> CimSubscription::RemoveLeftovers()
{
    // Subscriptions first: the object manager keeps a filter or destination that one uses.
    const char* const classes[] = {SubscriptionClass, DestinationClass, FilterClass};
    for (const char* className : classes)
    {
        cimxml::CimResult found;
        if (std::optional<SubscriptionProblem> problem =
                Call("looking for what an earlier run left",
                     [&] { return m_Requests.EnumerateInstances(m_Namespace, className); }, found))
            return problem;
        for (const cimxml::CimInstance& instance : found.instances)
        {
            // Without a path the instance can be neither recognised nor deleted.
            if (!instance.path)
                continue;
            // The class names are compared as pointers, which works because the array holds the
            // very pointer SubscriptionClass. A subscription is recognised by what it joins, and
            // one matching reference is enough.
            const bool ours = className == SubscriptionClass
                                  ? ReferencedName(*instance.path, "Filter") == m_Settings.name ||
                                        ReferencedName(*instance.path, "Handler") == m_Settings.name
                                  : NameKey(*instance.path) == m_Settings.name;
            if (!ours)
                continue;
            cimxml::CimResult removed;
            std::optional<SubscriptionProblem> problem =
                Call("removing what an earlier run left",
                     [&] { return m_Requests.DeleteInstance(m_Namespace, *instance.path); }, removed);
            // An instance that has vanished since the enumeration is as good as deleted.
            if (problem && !problem->IsCim(CimErrNotFound))
                return problem;
        }
    }
    return std::nullopt;
}

std::optional<SubscriptionProblem> CimSubscription::Remove()
{
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(m_Settings.client.timeoutMs);
    // Pointers to the members, so that the reset in the loop clears the member itself.
    const std::pair<const char*, std::optional<cimxml::CimInstancePath>*> made[] = {
        {"removing the subscription", &m_Subscription},
        {"removing the listener destination", &m_Destination},
        {"removing the filter", &m_Filter},
    };
    for (const auto& [step, path] : made)
    {
        if (!*path)
            continue;
        // Worked out anew for each step, so that the steps share one timeout: of 10000 ms, a first
        // deletion taking 4000 leaves the second at most 6000.
        const long remainingMs =
            static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count());
        if (remainingMs <= 0)
            return SubscriptionProblem{step, {cimxml::CimFailure::Kind::Transport, 28, "no time left"}};
        cimxml::CimResult result;
        std::optional<SubscriptionProblem> problem =
            Call(step, [&] { return m_Requests.DeleteInstance(m_Namespace, **path); }, result, remainingMs);
        // Stopping here keeps this path and those after it, so a later Remove takes up where this
        // one ended.
        if (problem && !problem->IsCim(CimErrNotFound))
            return problem;
        path->reset();
    }
    return std::nullopt;
}

// Fills in only what the returned path leaves empty; a host or namespace the object manager gave
// is kept.
cimxml::CimInstancePath CimSubscription::Reference(const cimxml::CimInstancePath& path) const
{
    // As in the deployment guide's subscription, which both object managers take: with host
    // and namespace.
    cimxml::CimInstancePath reference = path;
    if (reference.nameSpace.empty())
        reference.nameSpace = m_Namespace;
    if (reference.host.empty())
        reference.host = "localhost";
    return reference;
}

std::optional<SubscriptionProblem> CimSubscription::Call(const char* step,
                                                         const std::function<cimxml::CimRequest()>& request,
                                                         cimxml::CimResult& result, std::optional<long> timeoutMs)
{
    try
    {
        // The request is built inside the try, which is why callers pass a function and not a
        // finished request: an invalid_argument from the builder becomes a problem too.
        result = m_Client.Call(request(), {}, timeoutMs.value_or(m_Settings.client.timeoutMs));
    }
    catch (const std::invalid_argument& error)
    {
        return SubscriptionProblem{step, {cimxml::CimFailure::Kind::Setup, 0, error.what()}};
    }
    // The result is the caller's to use only when no problem is returned.
    if (result.failure)
        return SubscriptionProblem{step, *result.failure};
    return std::nullopt;
}
}
