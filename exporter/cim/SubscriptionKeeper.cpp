/*
 * Runs one loop on its own thread: a step, then a wait for the interval, a CheckNow or a Stop. A
 * step makes the subscription when there is none and otherwise checks it, and Tell drops lines
 * that would repeat the last state and problem. The lock covers just the two flags; the
 * subscription and the state for the log belong to the thread until Stop has joined it, after
 * which the destructor may remove the subscription.
 */
#include "SubscriptionKeeper.h"

#include <algorithm>
#include <cmath>

namespace qelsp
{
namespace
{
// From a tenth of a second (tests) to a day.
double Bounded(double seconds)
{
    // 0 becomes 0.1. NaN and infinity are caught first and become a day, since clamp would let NaN
    // through.
    return std::isfinite(seconds) ? std::clamp(seconds, 0.1, 86400.0) : 86400.0;
}

// What makes two failures the same for the log: the step and the code, not the text, which may
// name a changing detail (a time taken, an address).
std::string Key(const SubscriptionProblem& problem)
{
    return problem.step + "/" + cimxml::CimFailureKindName(problem.failure.kind) + "/" +
           std::to_string(problem.failure.code);
}
}

SubscriptionKeeper::SubscriptionKeeper(std::unique_ptr<CimSubscription> subscription, double checkSeconds,
                                       std::string listener, Log log, std::function<void()> beforeEachStep)
    : m_Subscription(std::move(subscription)), m_Interval(Bounded(checkSeconds)), m_Listener(std::move(listener)),
      m_Log(std::move(log)), m_BeforeEachStep(std::move(beforeEachStep)), m_Thread(&SubscriptionKeeper::Run, this)
{
}

SubscriptionKeeper::~SubscriptionKeeper()
{
    Stop();
    // Asked before Remove, so that a removal is logged only if there was a subscription.
    const bool made = m_Subscription->Made();
    if (const std::optional<SubscriptionProblem> problem = m_Subscription->Remove())
        m_Log("alerts: cannot remove the subscription: " + problem->Describe() +
              " (a later run with this listener address replaces it)");
    else if (made)
        m_Log("alerts: subscription removed");
}

// May be called again, as the destructor does after an earlier call. It must not be called from
// the log or beforeEachStep on the keeper's thread, which would then join itself.
void SubscriptionKeeper::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Stop = true;
    }
    m_Woken.notify_all();
    if (m_Thread.joinable())
        m_Thread.join();
    // Only after the join, as a step still under way could set it to true again.
    m_Subscribed = false;
}

void SubscriptionKeeper::CheckNow()
{
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Wake = true;
    }
    m_Woken.notify_all();
}

void SubscriptionKeeper::Run()
{
    std::unique_lock<std::mutex> lock(m_Lock);
    while (!m_Stop)
    {
        // Cleared before the step, so a CheckNow that arrives during it leads to another step at
        // once.
        m_Wake = false;
        // Unlocked while requests are under way, so CheckNow does not block on them.
        lock.unlock();
        Step();
        lock.lock();
        m_Woken.wait_for(lock, m_Interval, [this] { return m_Stop || m_Wake; });
    }
}

void SubscriptionKeeper::Step()
{
    if (m_BeforeEachStep)
        m_BeforeEachStep();
    if (!m_Subscription->Made())
        return MakeIt();
    const std::optional<SubscriptionProblem> problem = m_Subscription->Check();
    if (!problem)
    {
        // Silent while all stays well: the line appears only when a failure was the last thing
        // told.
        Tell(State::Subscribed, "", "alerts: the object manager answers again and still has the subscription");
        m_Subscribed = true;
        return;
    }
    m_Subscribed = false;
    if (!problem->MeansGone())
        return Tell(State::Failing, Key(*problem), "alerts: cannot check the subscription: " + problem->Describe());
    m_Log("alerts: the object manager no longer has the subscription (" + problem->failure.Describe() +
          "); making it again");
    // Leaving Subscribed makes Tell log the outcome of MakeIt; otherwise a successful remake would
    // look like no change.
    m_State = State::Starting;
    MakeIt();
}

void SubscriptionKeeper::MakeIt()
{
    const std::optional<SubscriptionProblem> problem = m_Subscription->Make();
    if (problem)
    {
        m_Subscribed = false;
        return Tell(State::Failing, Key(*problem), "alerts: cannot subscribe: " + problem->Describe());
    }
    Tell(State::Subscribed, "",
         std::string(m_EverSubscribed ? "alerts: subscribed again in " : "alerts: subscribed in ") +
             m_Subscription->Namespace() + " as \"" + m_Subscription->Name() + "\", listening on " + m_Listener);
    m_EverSubscribed = true;
    // Set once it is told, so that whoever sees it subscribed finds the line logged.
    m_Subscribed = true;
}

// A failure with another key is logged even though the state stays Failing.
void SubscriptionKeeper::Tell(State state, const std::string& problemKey, const std::string& line)
{
    if (state == m_State && problemKey == m_ProblemKey)
        return;
    m_State = state;
    m_ProblemKey = problemKey;
    m_Log(line);
}
}
