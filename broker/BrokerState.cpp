/*
 * Holds one broker's shared state behind a single non-recursive lock. New objects go to the scope
 * on top of the calling thread's stack and are freed when that scope is popped, by EndCall for a
 * call or by Detach for an attachment. A context for another thread passes through Prepare, Attach
 * and Detach, and moves from m_Prepared to m_Retired at the end. Provider threads are started,
 * counted and joined here, and the destructor waits for the count to reach zero. Misuse by the
 * provider is added to m_Errors.
 */
#include "BrokerState.h"

#include "BrokerObject.h"
#include "BrokerTable.h"
#include "Context.h"
#include "EncTable.h"
#include "ExtTable.h"
#include "LogFormat.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace qel::broker {

namespace {

std::atomic<BrokerState*> s_pActive{nullptr};

// Long enough for any thread that is going to end; the destructor gives up only on a hang.
constexpr std::chrono::seconds kThreadEndLimit{30};

std::string Address(const void* address)
{
    char text[32];
    std::snprintf(text, sizeof text, QEL_PTRFMT, QEL_PTR(address));
    return text;
}

}  // namespace

BrokerState::BrokerState()
{
    BrokerState* none = nullptr;
    // Tests and claims the slot in one step, so of two constructors racing only one succeeds. The
    // weak form could fail with the slot still empty. After the throw no destructor runs, so the
    // other broker keeps its claim.
    if (!s_pActive.compare_exchange_strong(none, this)) {
        throw std::logic_error("one broker per process: another broker still exists");
    }
    // From relies on these two fields: bft tells whether the handle is ours, and hdl leads back to
    // this state.
    m_Handle.hdl = this;
    m_Handle.bft = BrokerTable::Get();
    m_Handle.eft = EncTable::Get();
    m_Handle.xft = ExtTable::Get();
}

BrokerState::~BrokerState()
{
    // Threads still running would call into a freed broker.
    if (!WaitForThreads(kThreadEndLimit)) {
        std::fprintf(stderr, "broker: provider threads still running at the broker's end\n");
        std::abort();
    }
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Ended, but never joined by the provider.
    for (const auto& thread : m_Joinable) {
        // Joining under the lock does not deadlock here: m_ThreadsRunning is 0, so no thread is
        // left waiting for the lock in ThreadEnded.
        pthread_join(thread.second, nullptr);
    }
    // The other scopes are members and free their objects after this body. m_Made and m_Freed are
    // declared before them and so destroyed later, which lets those objects still count themselves
    // as freed.
    m_ThreadScopes.clear();
    s_pActive = nullptr;
}

BrokerState* BrokerState::From(const CMPIBroker* broker)
{
    if (broker == nullptr || broker->bft != BrokerTable::Get() || broker->hdl == nullptr) {
        return nullptr;
    }
    return static_cast<BrokerState*>(broker->hdl);
}

BrokerState* BrokerState::Active()
{
    return s_pActive;
}

CMPIrc BrokerState::Enter(const char* function)
{
    // The lock is given up on return, because table functions go on to methods such as Attach that
    // take it again, and a std::mutex must not be locked twice by one thread.
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Faults.Count(function);
}

void BrokerState::FailOn(const std::string& function, unsigned call, CMPIrc rc)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Faults.Arm(function, call, rc);
}

std::vector<std::string> BrokerState::PendingFaults() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Faults.Pending();
}

unsigned BrokerState::CallCount(const std::string& function) const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Faults.Calls(function);
}

void BrokerState::AdoptObject(std::unique_ptr<BrokerObject> object, const char* function)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ScopeStack* stack = StackOfThisThread();
    if (stack == nullptr) {
        m_Errors.push_back(std::string(function) + ": called on a thread that is neither in a call nor attached");
        m_Strays.Adopt(std::move(object));
        return;
    }
    // The innermost scope gets the object: with a call and then an attachment on the stack, it is
    // freed at Detach, not at EndCall.
    stack->back()->Adopt(std::move(object));
}

void BrokerState::Release(BrokerObject& object)
{
    // Declared outside the locked block, so the object's destructor runs after the unlock. The
    // caller must not use `object` afterwards.
    std::unique_ptr<BrokerObject> removed;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (object.Owner() != nullptr) {
            removed = object.Owner()->Remove(object);
        }
    }
}

CMPIrc BrokerState::ReleaseContext(BrokerObject& context)
{
    // Locals are destroyed in reverse order, so the lock goes first and the context is freed
    // without it.
    std::unique_ptr<BrokerObject> removed;
    std::lock_guard<std::mutex> lock(m_Mutex);
    const void* handle = context.HandleAddress();
    if (context.Owner() == &m_Retired) {
        m_Errors.push_back("Context.release: context " + Address(handle) +
                           " was already freed by the detachThread that ended its attachment");
        return CMPI_RC_ERR_INVALID_HANDLE;
    }
    // An attached context is still owned by m_Prepared, so its owner alone would not show that it
    // is in use.
    if (m_AttachedBy.count(static_cast<const CMPIContext*>(handle)) != 0) {
        m_Errors.push_back("Context.release: context " + Address(handle) +
                           " is attached to a thread; the detachThread that ends the attachment frees it");
        return CMPI_RC_ERR_FAILED;
    }
    if (context.Owner() != nullptr) {
        removed = context.Owner()->Remove(context);
    }
    return CMPI_RC_OK;
}

bool BrokerState::ReportIfRetired(const BrokerObject& object, const char* function)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    if (object.Owner() != &m_Retired) {
        return false;
    }
    m_Errors.push_back(std::string(function) + ": context " + Address(object.HandleAddress()) +
                       " was freed by the detachThread that ended its attachment");
    return true;
}

std::size_t BrokerState::LiveObjects() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // With 5 made, 2 freed and 1 retired this gives 2 live objects, and FreedObjects gives 3.
    return m_Made - m_Freed - m_Retired.Size();
}

std::size_t BrokerState::FreedObjects() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Freed + m_Retired.Size();
}

std::size_t BrokerState::PreparedContexts() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Prepared.Size();
}

void BrokerState::BeginCall()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_ThreadScopes[std::this_thread::get_id()].push_back(std::make_unique<Scope>(Scope::Kind::Call));
}

void BrokerState::EndCall()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ScopeStack* stack = StackOfThisThread();
    // Pops down to and including the innermost call. With a call and then an attachment on the
    // stack, the attachment goes first, with an error, and the call ends the loop. The context
    // stays in m_Prepared, so unlike after Detach it can be attached again.
    while (stack != nullptr && !stack->empty()) {
        const bool call = stack->back()->GetKind() == Scope::Kind::Call;
        if (!call) {
            m_Errors.push_back("call returned with the thread still attached");
            m_AttachedBy.erase(stack->back()->AttachedContext());
        }
        stack->pop_back();
        if (call) {
            break;
        }
    }
    // An empty stack left in the map would make this thread look known to RequireKnownThread, and
    // Detach would call back() on it.
    if (stack != nullptr && stack->empty()) {
        m_ThreadScopes.erase(std::this_thread::get_id());
    }
}

CMPIContext* BrokerState::Prepare(std::unique_ptr<Context> context)
{
    CMPIContext* handle = context->Handle();
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Prepared.Adopt(std::move(context));
    return handle;
}

CMPIrc BrokerState::Attach(const CMPIContext* context)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Checked before m_Prepared, because Detach has moved a retired context out of there and the
    // next check would report it as never prepared.
    if (m_Retired.Contains(context)) {
        m_Errors.push_back("attachThread: context " + Address(context) +
                           " was freed by the detachThread that ended its attachment");
        return CMPI_RC_ERR_FAILED;
    }
    if (!m_Prepared.Contains(context)) {
        m_Errors.push_back("attachThread: context " + Address(context) +
                           " was not prepared by prepareAttachThread, or was released");
        return CMPI_RC_ERR_FAILED;
    }
    const ScopeStack* current = StackOfThisThread();
    // The whole stack is searched, so a call opened inside an attachment cannot attach a second
    // time. A thread that is only in a call may attach.
    if (current != nullptr && IsAttached(*current)) {
        m_Errors.push_back("attachThread: the thread is already attached");
        return CMPI_RC_ERR_FAILED;
    }
    if (m_AttachedBy.count(context) != 0) {
        m_Errors.push_back("attachThread: context " + Address(context) +
                           " is attached to another thread already; each thread needs a context of its own");
        return CMPI_RC_ERR_FAILED;
    }
    m_ThreadScopes[std::this_thread::get_id()].push_back(std::make_unique<Scope>(Scope::Kind::Attachment, context));
    m_AttachedBy.emplace(context, std::this_thread::get_id());
    return CMPI_RC_OK;
}

CMPIrc BrokerState::Detach(const CMPIContext* context)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ScopeStack* stack = StackOfThisThread();
    // Only the top scope can be detached; a call begun inside the attachment has to end first.
    if (stack == nullptr || stack->back()->GetKind() != Scope::Kind::Attachment) {
        m_Errors.push_back("detachThread: the thread is not attached");
        return CMPI_RC_ERR_FAILED;
    }
    if (stack->back()->AttachedContext() != context) {
        m_Errors.push_back("detachThread: context " + Address(context) + " is not the one attached, " +
                           Address(stack->back()->AttachedContext()));
        return CMPI_RC_ERR_FAILED;
    }
    EndAttachment(*stack);
    if (stack->empty()) {
        m_ThreadScopes.erase(std::this_thread::get_id());
    }
    return CMPI_RC_OK;
}

void BrokerState::EndAttachment(ScopeStack& stack)
{
    // Read before pop_back destroys the scope that holds it.
    const CMPIContext* context = stack.back()->AttachedContext();
    stack.pop_back();
    m_AttachedBy.erase(context);
    // Real object managers free the context here; it stays allocated so that later uses are
    // reported.
    if (m_Prepared.Contains(context)) {
        // While a retired context stays allocated, its address cannot go to a newer one, so a late
        // use is not mistaken for a use of a fresh context.
        m_Retired.Adopt(m_Prepared.Remove(*Context::From(context)));
    }
}

CMPIrc BrokerState::Deliver(const std::string& nameSpace, const InstanceRecord& instance)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    ScopeStack* stack = StackOfThisThread();
    if (stack == nullptr) {
        m_Errors.push_back("deliverIndication: called on a thread that is neither in a call nor attached");
        return CMPI_RC_ERR_FAILED;
    }
    m_Indications.push_back(IndicationRecord{nameSpace, instance, IsAttached(*stack)});
    m_Changed.notify_all();
    return CMPI_RC_OK;
}

void BrokerState::CheckBalance()
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    for (const auto& thread : m_ThreadScopes) {
        if (IsAttached(thread.second)) {
            m_Errors.push_back("a thread is still attached at the balance check: attachThread without detachThread");
        }
    }
}

void* BrokerState::StartThread(void* (*start)(void*), void* argument, bool detached)
{
    std::uintptr_t id;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!RequireKnownThread("newThread")) {
            return nullptr;
        }
        // Ids start at 1, so none is mistaken for the null that means failure.
        id = ++m_LastThreadId;
        // Counted before pthread_create, since a short routine may reach ThreadEnded before this
        // thread runs again, and the unsigned count would then wrap below zero.
        ++m_ThreadsRunning;
    }
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setdetachstate(&attributes, detached ? PTHREAD_CREATE_DETACHED : PTHREAD_CREATE_JOINABLE);
    pthread_t thread;
    // On the heap, because the new thread may read it after this function has returned. RunThread
    // frees it, or the failure branch below if no thread started.
    auto* launch = new Launch{this, start, argument};
    const int error = pthread_create(&thread, &attributes, &BrokerState::RunThread, launch);
    pthread_attr_destroy(&attributes);

    std::lock_guard<std::mutex> lock(m_Mutex);
    if (error != 0) {
        delete launch;
        --m_ThreadsRunning;
        m_Changed.notify_all();
        return nullptr;
    }
    ++m_ThreadsStarted;
    if (!detached) {
        m_Joinable.emplace(id, thread);
    }
    return reinterpret_cast<void*>(id);
}

void* BrokerState::RunThread(void* launchBlock)
{
    // Copied and freed before the routine runs, so the block does not leak if the routine leaves
    // through pthread_exit.
    const Launch launch = *static_cast<Launch*>(launchBlock);
    delete static_cast<Launch*>(launchBlock);
    // Also when the routine leaves through pthread_exit, which unwinds.
    struct EndGuard
    {
        BrokerState* state;
        ~EndGuard() { state->ThreadEnded(); }
    } guard{launch.state};
    return launch.start(launch.argument);
}

void BrokerState::ThreadEnded()
{
    // Nothing of the broker may be touched after the notification: its destructor may be
    // waiting for it.
    std::lock_guard<std::mutex> lock(m_Mutex);
    // Done before the count drops, so a caller woken from WaitForThreads already finds the error
    // in Errors.
    DropAttachments("a thread ended while attached: attachThread without detachThread");
    --m_ThreadsRunning;
    m_Changed.notify_all();
}

int BrokerState::JoinThread(void* handle, void** result)
{
    pthread_t thread;
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        if (!RequireKnownThread("joinThread")) {
            return EPERM;
        }
        auto found = m_Joinable.find(reinterpret_cast<std::uintptr_t>(handle));
        if (found == m_Joinable.end()) {
            m_Errors.push_back("joinThread: " + Address(handle) + " is not a joinable thread of this broker");
            return EINVAL;
        }
        thread = found->second;
        // Removed before the join, so a second join of the same id gets EINVAL instead of joining
        // one pthread_t twice, which is undefined.
        m_Joinable.erase(found);
    }
    void* returned = nullptr;
    // Called without the lock: the thread being joined needs it in ThreadEnded and could not
    // finish otherwise.
    const int error = pthread_join(thread, &returned);
    if (error == 0 && result != nullptr) {
        *result = returned;
    }
    return error;
}

std::size_t BrokerState::ThreadsStarted() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_ThreadsStarted;
}

bool BrokerState::WaitForThreads(std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Returns false on timeout, and true at once when no thread is running. The condition is
    // tested again after each wake-up, as m_Changed also signals indications.
    return m_Changed.wait_for(lock, limit, [this] { return m_ThreadsRunning == 0; });
}

void BrokerState::RecordError(const std::string& error)
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    m_Errors.push_back(error);
}

std::vector<std::string> BrokerState::Errors() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Errors;
}

std::vector<IndicationRecord> BrokerState::Indications() const
{
    std::lock_guard<std::mutex> lock(m_Mutex);
    return m_Indications;
}

bool BrokerState::WaitForIndications(std::size_t count, std::chrono::milliseconds limit) const
{
    std::unique_lock<std::mutex> lock(m_Mutex);
    // Counts all indications since the broker was made, not new ones only; a `count` of zero
    // returns at once.
    return m_Changed.wait_for(lock, limit, [&] { return m_Indications.size() >= count; });
}

BrokerState::ScopeStack* BrokerState::StackOfThisThread()
{
    auto found = m_ThreadScopes.find(std::this_thread::get_id());
    return found == m_ThreadScopes.end() ? nullptr : &found->second;
}

bool BrokerState::IsAttached(const ScopeStack& stack)
{
    for (const auto& scope : stack) {
        if (scope->GetKind() == Scope::Kind::Attachment) {
            return true;
        }
    }
    return false;
}

void BrokerState::DropAttachments(const char* error)
{
    ScopeStack* stack = StackOfThisThread();
    if (stack == nullptr) {
        return;
    }
    for (const auto& scope : *stack) {
        if (scope->GetKind() == Scope::Kind::Attachment) {
            m_Errors.push_back(error);
            m_AttachedBy.erase(scope->AttachedContext());
        }
    }
    // The whole entry goes, with any call scopes in it: a later thread may be given the same id
    // and would inherit them.
    m_ThreadScopes.erase(std::this_thread::get_id());
}

bool BrokerState::RequireKnownThread(const char* function)
{
    if (StackOfThisThread() != nullptr) {
        return true;
    }
    m_Errors.push_back(std::string(function) +
                       ": called on a thread that is neither in a call nor attached; an object manager finds "
                       "the broker through the calling thread (a thread of newThread must attach first)");
    return false;
}

}  // namespace qel::broker
