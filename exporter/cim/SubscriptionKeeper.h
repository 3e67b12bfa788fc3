#ifndef QELSP_EXPORTER_SUBSCRIPTIONKEEPER_H
#define QELSP_EXPORTER_SUBSCRIPTIONKEEPER_H

#include "CimSubscription.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace qelsp
{
// Keeps a subscription alive from a thread of its own: makes it, checks it at every interval
// and when asked, makes it again when the object manager lost it, and removes it at the end.
// Each change of state is logged once (subscribed, lost, failing and why), not every check.
class SubscriptionKeeper
{
public:
    using Log = std::function<void(const std::string& line)>;

    // listener: where alerts arrive, as logs may show it. beforeEachStep, when given, is called
    // on the keeper's thread before each time the subscription is made or checked.
    SubscriptionKeeper(std::unique_ptr<CimSubscription> subscription, double checkSeconds, std::string listener,
                       Log log, std::function<void()> beforeEachStep = {});
    // Stop(), then removes the subscription.
    ~SubscriptionKeeper();
    SubscriptionKeeper(const SubscriptionKeeper&) = delete;
    SubscriptionKeeper& operator=(const SubscriptionKeeper&) = delete;

    // Ends the thread once the request under way is answered. Nothing is checked or made after.
    void Stop();
    void CheckNow();
    bool Subscribed() const { return m_Subscribed; }

private:
    enum class State
    {
        Starting,
        Subscribed,
        Failing,
    };

    void Run();
    void Step();
    void MakeIt();
    // Logs the line unless it tells again of the state and problem last told.
    void Tell(State state, const std::string& problemKey, const std::string& line);

    // The thread's own while it runs, the destructor's after.
    const std::unique_ptr<CimSubscription> m_Subscription;
    const std::chrono::duration<double> m_Interval;
    const std::string m_Listener;
    const Log m_Log;
    const std::function<void()> m_BeforeEachStep;
    State m_State = State::Starting;
    std::string m_ProblemKey;
    bool m_EverSubscribed = false;

    std::atomic<bool> m_Subscribed{false};
    std::mutex m_Lock; // guards m_Stop and m_Wake
    std::condition_variable m_Woken;
    bool m_Stop = false;
    bool m_Wake = false;
    std::thread m_Thread;
};
}

#endif
