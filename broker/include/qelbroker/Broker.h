#ifndef QEL_BROKER_BROKER_H
#define QEL_BROKER_BROKER_H

#include "qelbroker/IndicationRecord.h"
#include "qelbroker/InstanceRecord.h"
#include "qelbroker/PathRecord.h"
#include "qelbroker/ResultRecord.h"

#include <cmpift.h>

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace qel::broker {

class BrokerState;

// A small CMPI object manager core: the broker handle a provider gets, with the services of the
// broker, encapsulated-type and extended tables, the objects they make, and records of what the
// provider did with them.
//
// Ownership is that of a real broker: an object made on a thread during an MI call (a CallScope)
// dies when the call returns; one made on an attached thread dies at detachThread. The contexts
// of prepareAttachThread live until the provider releases them, or until the detachThread that
// ends their attachment frees them. Freed objects are really freed, so a provider that keeps one
// too long is caught by the address sanitizer; only contexts freed by detachThread stay
// allocated, so that a later use of one is reported.
//
// The thread rules of real object managers hold: newThread and joinThread, and every service
// that makes an object, want a thread that is in a call or attached (a thread started by
// newThread counts only once it has attached); a prepared context is attached by one thread at a
// time and is neither released while attached nor used after its detachThread; contexts are not
// cloned. Breaking them, and the other mistakes of the thread protocol (attach without a prepared
// context, detach without attach, a thread still attached at its end or at CheckBalance()), is
// recorded in Errors().
//
// One broker exists per process at a time, as the extended services (threads) carry no broker
// argument. All members may be called from any thread.
class Broker
{
public:
    // The objects of one MI call on the calling thread: made here, freed when it ends.
    class CallScope
    {
    public:
        // The call's context carries CMPIInvocationFlags 0 and, when given, CMPIInitNameSpace.
        explicit CallScope(Broker& broker, const std::string& nameSpace = std::string());
        ~CallScope();
        CallScope(const CallScope&) = delete;
        CallScope& operator=(const CallScope&) = delete;

        CMPIContext* Context() const { return m_pContext; }
        // A result that records into `record`, which must outlive the scope's use of it.
        CMPIResult* NewResult(ResultRecord& record);
        CMPIObjectPath* NewObjectPath(const PathRecord& path);
        CMPIInstance* NewInstance(const InstanceRecord& instance);
        CMPISelectExp* NewSelectExp(const std::string& query, const std::string& language);

    private:
        BrokerState& m_State;
        CMPIContext* m_pContext;
    };

    // Throws std::logic_error while another broker exists.
    Broker();
    // Waits for the threads the provider started; aborts if they do not end.
    ~Broker();
    Broker(const Broker&) = delete;
    Broker& operator=(const Broker&) = delete;

    // The handle handed to a provider's factories.
    const CMPIBroker* Handle() const;

    // Fault injection: the `call`-th call (1 = the next) of `function` from now on fails with
    // `rc` (status set, null result; the object is left as it was), once. Functions are named
    // by their slot: broker services plainly ("newInstance", "attachThread", "newThread"),
    // object functions with their type ("Instance.setProperty", "ObjectPath.addKey",
    // "Array.setElementAt", "String.getCharPtr", "Result.returnInstance", "Context.release").
    // Arming a function again replaces its fault.
    void FailOn(const std::string& function, unsigned call, CMPIrc rc);
    // Faults armed but not fired yet (a misspelt name stays here).
    std::vector<std::string> PendingFaults() const;
    // Calls of a function (named as for FailOn) since the broker was made.
    unsigned CallCount(const std::string& function) const;

    // Broker objects alive now, and freed so far (released, or at the end of their call or
    // attachment).
    std::size_t LiveObjects() const;
    std::size_t FreedObjects() const;
    // Contexts of prepareAttachThread not released yet.
    std::size_t PreparedContexts() const;

    // Copies of broker objects; throw std::invalid_argument for a handle this broker did not make.
    static InstanceRecord Snapshot(const CMPIInstance* instance);
    static PathRecord Snapshot(const CMPIObjectPath* path);
    // The text of a status message made by this broker; empty when there is none.
    static std::string MessageText(const CMPIStatus& status);

    std::vector<IndicationRecord> Indications() const;
    // True once at least `count` indications have been delivered; false after `limit`.
    bool WaitForIndications(std::size_t count, std::chrono::milliseconds limit) const;

    // Threads started through newThread, and whether all of them have ended within `limit`.
    std::size_t ThreadsStarted() const;
    bool WaitForThreads(std::chrono::milliseconds limit) const;
    // Records an error for every thread still attached.
    void CheckBalance();

    std::vector<std::string> Errors() const;

private:
    std::unique_ptr<BrokerState> m_pState;
};

}  // namespace qel::broker

#endif
