#include "CimAlertListener.h"

#include "AlertEndpoint.h"
#include "CimSubscription.h"
#include "HostName.h"
#include "PeerFilter.h"
#include "SubscriptionKeeper.h"

#include <mutex>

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
    auto lock = std::make_shared<std::mutex>();
    return [lock, log = std::move(log)](const std::string& line) {
        std::lock_guard<std::mutex> guard(*lock);
        if (log)
            log(line);
    };
}
}

CimAlertListener::CimAlertListener(Settings settings, OnAlert onAlert, Log log) : m_Log(Serialised(std::move(log)))
{
    const PeerFilter peers(settings.client.url);
    m_Endpoint = std::make_unique<AlertEndpoint>(
        settings.listenAddress, [peers](const sockaddr& peer) { return peers.Allows(peer); }, std::move(onAlert),
        m_Log, AlertEndpoint::Limits{});
    CimSubscription::Settings subscription{settings.client, settings.interopNamespace, settings.sourceNamespace,
                                           InstanceName(settings.listenAddress), m_Endpoint->Url()};
    m_Keeper = std::make_unique<SubscriptionKeeper>(std::make_unique<CimSubscription>(std::move(subscription), m_Log),
                                                    settings.checkSeconds, m_Endpoint->Bound(), m_Log);
}

CimAlertListener::~CimAlertListener()
{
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
