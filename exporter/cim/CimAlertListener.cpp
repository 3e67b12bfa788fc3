/*
 * Joins a CIM-XML endpoint to the subscription that makes an object manager post alerts to it. An
 * alert passes the peer check as its sender connects, then the guard against repeats and wrong
 * times, and then reaches the caller's handler on an endpoint thread. The keeper works the other
 * way: it maintains the subscription to the endpoint's URL and has the peer filter learn who runs
 * the object manager. Construction goes from endpoint to keeper, and destruction stops the
 * keeper's thread before it closes the endpoint.
 */
#include "CimAlertListener.h"

#include "AlertEndpoint.h"
#include "CimSubscription.h"
#include "HostName.h"
#include "IndicationGuard.h"
#include "PeerFilter.h"
#include "RateLimitedLog.h"
#include "SubscriptionKeeper.h"

#include <mutex>
#include <stdexcept>

namespace qelsp
{
namespace
{
// The name of the filter and destination: the same for every run on this machine with this
// listener address as configured (a port of 0 included), so that a later run finds what a
// crashed one left; two exporters on one machine need listener addresses of their own.
std::string InstanceName(const std::string& listenAddress)
{
    return "qelsp-exporter:" + HostName() + ":" + listenAddress;
}

// The listener's threads and the subscription's log at once: one line at a time.
CimAlertListener::Log Serialised(CimAlertListener::Log log)
{
    // Shared, because a std::function must be copyable and a mutex is not; every copy of the
    // returned function thus takes the same lock.
    auto lock = std::make_shared<std::mutex>();
    return [lock, log = std::move(log)](const std::string& line) {
        std::lock_guard<std::mutex> guard(*lock);
        // An empty log is allowed and drops the lines. The log runs with the mutex held, so it
        // must not log through this function itself.
        if (log)
            log(line);
    };
}
}

CimAlertListener::CimAlertListener(Settings settings, OnAlert onAlert, Log log)
    : m_Log(Serialised(std::move(log))), m_Peers(std::make_shared<PeerFilter>(settings.client.url)),
      m_Guard(std::make_shared<IndicationGuard>()),
      m_Repeats(std::make_shared<RateLimitedLog>("alert listener: delivered again, taken once", m_Log))
{
    const std::shared_ptr<const PeerFilter> peers = m_Peers;
    const auto allowed = [peers](const sockaddr& peer, const sockaddr& listener) {
        return peers->Refusal(peer, listener);
    };
    const auto take = [guard = m_Guard, repeats = m_Repeats, onAlert = std::move(onAlert)](
                          const cimxml::CimInstance& alert) {
        // A repeat returns normally and is just noted, while an alert out of time leaves by
        // exception, so the endpoint can tell the two apart.
        switch (guard->Admit(alert))
        {
        case IndicationGuard::Verdict::Take:
            return onAlert(alert);
        case IndicationGuard::Verdict::Replayed:
            return repeats->Event("an alert of " + alert.where.Describe());
        case IndicationGuard::Verdict::OutOfTime:
            throw std::runtime_error("its IndicationTime is more than " +
                                     std::to_string(IndicationGuard::TimeBound.count()) +
                                     " minutes from this machine's clock");
        }
    };
    // The endpoint must exist before the subscription: its URL, with the port as bound, is the
    // destination the subscription is given.
    m_Endpoint = std::make_unique<AlertEndpoint>(settings.listenAddress, allowed, take, m_Log, AlertEndpoint::Limits{});
    CimSubscription::Settings subscription{settings.client, settings.interopNamespace, settings.sourceNamespace,
                                           InstanceName(settings.listenAddress), m_Endpoint->Url()};
    m_Keeper = std::make_unique<SubscriptionKeeper>(std::make_unique<CimSubscription>(std::move(subscription), m_Log),
                                                    settings.checkSeconds, m_Endpoint->Bound(), m_Log,
                                                    [this] { LearnObjectManager(); });
}

void CimAlertListener::LearnObjectManager()
{
    // No answer keeps the user learnt before, and the same uid again logs nothing, so a line
    // appears only for a first or a changed owner.
    const std::optional<uid_t> user = m_Peers->LearnObjectManager();
    if (!user || user == m_KnownUser)
        return;
    m_KnownUser = user;
    m_Log("alert listener: takes alerts from this machine's processes of uid " + std::to_string(*user) +
          ", the owner of the object manager's listening socket");
}

IndicationCounts CimAlertListener::Counts() const
{
    return m_Guard->Counts();
}

CimAlertListener::~CimAlertListener()
{
    // The thread goes first, so that it cannot renew a subscription to an endpoint that is being
    // closed.
    m_Keeper->Stop();
    m_Endpoint.reset();
    m_Keeper.reset(); // removes the subscription
}

void CimAlertListener::CheckNow()
{
    m_Keeper->CheckNow();
}

bool CimAlertListener::Subscribed() const
{
    return m_Keeper->Subscribed();
}

std::string CimAlertListener::ListenerUrl() const
{
    return m_Endpoint->Url();
}
}
