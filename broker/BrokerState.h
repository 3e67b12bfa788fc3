#ifndef QEL_BROKER_BROKERSTATE_H
#define QEL_BROKER_BROKERSTATE_H

#include "FaultInjector.h"
#include "Scope.h"
#include "qelbroker/IndicationRecord.h"
#include "qelbroker/InstanceRecord.h"

#include <cmpift.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qel::broker {

class BrokerObject;
class Context;

// Everything behind one broker handle: call counts and faults, the scopes that own the objects
// (a stack per thread of calls and attachments, the prepared contexts, the strays), the threads
// started for the provider, and the records the tests read. One lock guards it all; no provider
// code ever runs with it held.
class BrokerState
{
public:
    // Throws std::logic_error while another broker exists.
    BrokerState();
    // Waits for the provider's threads (aborting if they never end), then frees every object.
    ~BrokerState();
    BrokerState(const BrokerState&) = delete;
    BrokerState& operator=(const BrokerState&) = delete;

    // The state behind a broker handle; null for a handle that is not ours.
    static BrokerState* From(const CMPIBroker* broker);
    // The one broker of the process, for the extended services, which get no broker handle.
    static BrokerState* Active();
    const CMPIBroker* Handle() const { return &m_Handle; }

    // Counts a call of `function`; CMPI_RC_OK, or the status of an armed fault firing now.
    CMPIrc Enter(const char* function);
    void FailOn(const std::string& function, unsigned call, CMPIrc rc);
    std::vector<std::string> PendingFaults() const;
    unsigned CallCount(const std::string& function) const;

    // Gives a new object to the calling thread's current scope and returns its handle; with no
    // call or attachment current, records an error naming `function` and keeps it as a stray.
    template <class T>
    auto Adopt(std::unique_ptr<T> object, const char* function)
    {
        auto* handle = object->Handle();
        AdoptObject(std::move(object), function);
        return handle;
    }
    // Frees an object now.
    void Release(BrokerObject& object);
    // Context.release: refused, with an error recorded, for a context that a thread has attached
    // (detachThread frees it) or that detachThread has freed.
    CMPIrc ReleaseContext(BrokerObject& context);
    // True, with an error naming `function` recorded, for a context detachThread has freed.
    bool ReportIfRetired(const BrokerObject& object, const char* function);

    void CountMade() { ++m_Made; }
    void CountFreed() { ++m_Freed; }
    // Retired contexts count as freed: a real object manager frees them at detachThread.
    std::size_t LiveObjects() const;
    std::size_t FreedObjects() const;
    std::size_t PreparedContexts() const;

    // An MI call on the calling thread: what is made on it until EndCall belongs to the call.
    void BeginCall();
    void EndCall();

    // The thread protocol. A prepared context lives until it is released, or until the
    // detachThread that ends its attachment frees it (as real object managers do); attachThread
    // opens a scope on the calling thread, detachThread frees it. A context is attached by one
    // thread at a time.
    CMPIContext* Prepare(std::unique_ptr<Context> context);
    CMPIrc Attach(const CMPIContext* context);
    CMPIrc Detach(const CMPIContext* context);
    CMPIrc Deliver(const std::string& nameSpace, const InstanceRecord& instance);
    void CheckBalance();

    // newThread and joinThread find the broker through the calling thread, as real object
    // managers do: from a thread that is neither in a call nor attached (a thread started by
    // newThread included, until it attaches) they record an error and fail.
    // newThread: the handle is an id of ours, never dereferenced; null when no thread started.
    void* StartThread(void* (*start)(void*), void* argument, bool detached);
    // 0, or an error number for a handle that is not a joinable thread not yet joined.
    int JoinThread(void* handle, void** result);
    std::size_t ThreadsStarted() const;
    bool WaitForThreads(std::chrono::milliseconds limit) const;

    void RecordError(const std::string& error);
    std::vector<std::string> Errors() const;
    std::vector<IndicationRecord> Indications() const;
    bool WaitForIndications(std::size_t count, std::chrono::milliseconds limit) const;

private:
    using ScopeStack = std::vector<std::unique_ptr<Scope>>;

    struct Launch
    {
        BrokerState* state;
        void* (*start)(void*);
        void* argument;
    };

    static void* RunThread(void* launch);
    void ThreadEnded();
    void AdoptObject(std::unique_ptr<BrokerObject> object, const char* function);
    // The calling thread's stack (lock held); null when it has none.
    ScopeStack* StackOfThisThread();
    static bool IsAttached(const ScopeStack& stack);
    // False, with an error naming `function` recorded, when the calling thread is neither in a
    // call nor attached (lock held).
    bool RequireKnownThread(const char* function);
    // Ends the attachment scope on top of `stack` (lock held).
    void EndAttachment(ScopeStack& stack);
    // Frees the attachments left on the calling thread, recording `error` for each (lock held).
    void DropAttachments(const char* error);

    CMPIBroker m_Handle;
    std::atomic<std::size_t> m_Made{0};
    std::atomic<std::size_t> m_Freed{0};

    mutable std::mutex m_Mutex;  // guards every member below
    mutable std::condition_variable m_Changed;  // an indication delivered, or a thread ended
    FaultInjector m_Faults;
    std::map<std::thread::id, ScopeStack> m_ThreadScopes;  // no entry for an empty stack
    Scope m_Prepared{Scope::Kind::Prepared};
    Scope m_Strays{Scope::Kind::Strays};
    Scope m_Retired{Scope::Kind::Retired};
    std::map<const CMPIContext*, std::thread::id> m_AttachedBy;  // prepared contexts now attached
    std::vector<std::string> m_Errors;
    std::vector<IndicationRecord> m_Indications;
    std::map<std::uintptr_t, pthread_t> m_Joinable;  // started joinable, not joined yet
    std::uintptr_t m_LastThreadId = 0;
    std::size_t m_ThreadsStarted = 0;
    std::size_t m_ThreadsRunning = 0;
};

}  // namespace qel::broker

#endif
