/*
 * Forwards the public broker interface to a single BrokerState, which holds the objects, counters
 * and faults. A CallScope brackets one provider call: it begins the call, adopts the call's
 * context, hands out further objects on request and ends the call when destroyed. The static
 * functions work the other way, turning CMPI handles back into plain records and text.
 */
#include "qelbroker/Broker.h"

#include "BrokerState.h"
#include "Context.h"
#include "Instance.h"
#include "ObjectPath.h"
#include "Result.h"
#include "SelectExp.h"
#include "String.h"

#include <stdexcept>

namespace qel::broker {

namespace {

NamedValues CallEntries(const std::string& nameSpace)
{
    NamedValues entries;
    entries.Set(CMPIInvocationFlags, Value::Unsigned(CMPI_uint32, 0));
    // An empty namespace leaves the entry out altogether instead of setting it to an empty string.
    if (!nameSpace.empty()) {
        entries.Set(CMPIInitNameSpace, Value::Chars(nameSpace));
    }
    return entries;
}

}  // namespace

// Keeps a reference into the broker's state, so the broker must outlive the scope.
Broker::CallScope::CallScope(Broker& broker, const std::string& nameSpace)
    : m_State(*broker.m_pState)
{
    // The call has to be open before the context is adopted, so that the context falls between
    // BeginCall and EndCall like the scope's other objects.
    m_State.BeginCall();
    m_pContext = m_State.Adopt(std::make_unique<qel::broker::Context>(m_State, CallEntries(nameSpace)), "call");
}

Broker::CallScope::~CallScope()
{
    m_State.EndCall();
}

// The record is the caller's and receives what is returned through the result: the enumeration
// benchmark counts its instances there. It should be declared before the scope, so that it is
// destroyed after it.
CMPIResult* Broker::CallScope::NewResult(ResultRecord& record)
{
    return m_State.Adopt(std::make_unique<Result>(m_State, record), "call");
}

CMPIObjectPath* Broker::CallScope::NewObjectPath(const PathRecord& path)
{
    return m_State.Adopt(std::make_unique<ObjectPath>(m_State, path), "call");
}

CMPIInstance* Broker::CallScope::NewInstance(const InstanceRecord& instance)
{
    return m_State.Adopt(std::make_unique<Instance>(m_State, instance), "call");
}

CMPISelectExp* Broker::CallScope::NewSelectExp(const std::string& query, const std::string& language)
{
    return m_State.Adopt(std::make_unique<SelectExp>(m_State, query, language), "call");
}

Broker::Broker()
    : m_pState(std::make_unique<BrokerState>())
{
}

// Defined here because destroying the owned BrokerState needs its complete type, which
// BrokerState.h supplies.
Broker::~Broker() = default;

const CMPIBroker* Broker::Handle() const
{
    return m_pState->Handle();
}

void Broker::FailOn(const std::string& function, unsigned call, CMPIrc rc)
{
    m_pState->FailOn(function, call, rc);
}

std::vector<std::string> Broker::PendingFaults() const
{
    return m_pState->PendingFaults();
}

unsigned Broker::CallCount(const std::string& function) const
{
    return m_pState->CallCount(function);
}

std::size_t Broker::LiveObjects() const
{
    return m_pState->LiveObjects();
}

std::size_t Broker::FreedObjects() const
{
    return m_pState->FreedObjects();
}

std::size_t Broker::PreparedContexts() const
{
    return m_pState->PreparedContexts();
}

InstanceRecord Broker::Snapshot(const CMPIInstance* instance)
{
    const Instance* object = Instance::From(instance);
    // A handle that From does not recognise throws here instead of giving an empty record, which
    // could pass for a real instance.
    if (object == nullptr) {
        throw std::invalid_argument("not an instance of this broker");
    }
    return object->Record();
}

PathRecord Broker::Snapshot(const CMPIObjectPath* path)
{
    const ObjectPath* object = ObjectPath::From(path);
    if (object == nullptr) {
        throw std::invalid_argument("not an object path of this broker");
    }
    return object->Record();
}

std::string Broker::MessageText(const CMPIStatus& status)
{
    const String* message = String::From(status.msg);
    // Unlike Snapshot, a missing message is no error: it gives an empty string, the same as a
    // message with empty text.
    return message == nullptr ? std::string() : message->Text();
}

std::vector<IndicationRecord> Broker::Indications() const
{
    return m_pState->Indications();
}

// Coarser durations convert implicitly, so std::chrono::seconds(2) arrives as 2000 ms; finer ones
// need an explicit cast.
bool Broker::WaitForIndications(std::size_t count, std::chrono::milliseconds limit) const
{
    return m_pState->WaitForIndications(count, limit);
}

std::size_t Broker::ThreadsStarted() const
{
    return m_pState->ThreadsStarted();
}

bool Broker::WaitForThreads(std::chrono::milliseconds limit) const
{
    return m_pState->WaitForThreads(limit);
}

void Broker::CheckBalance()
{
    m_pState->CheckBalance();
}

// Returned by value: errors recorded later do not appear in a list already fetched.
std::vector<std::string> Broker::Errors() const
{
    return m_pState->Errors();
}

}  // namespace qel::broker
