#ifndef QELSP_EXPORTER_CIMALERTLISTENER_H
#define QELSP_EXPORTER_CIMALERTLISTENER_H

#include "CimClient.h"
#include "CimInstance.h"
#include "TerminalSnapshot.h"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qelsp
{
class AlertEndpoint;
class IndicationGuard;
class PeerFilter;
class RateLimitedLog;
class SubscriptionKeeper;

// Alerts of the provider through a CIM object manager: a CIM-XML listener endpoint that takes
// ZEB_SpNumericSensorAlert indications from that object manager only (on this machine: from
// processes of the user that owns its listening socket), each new one once and only when its
// time is near this machine's clock, and a subscription that sends them there, kept alive while
// the listener lives.
class CimAlertListener
{
public:
    struct Settings
    {
        cimxml::CimClientOptions client;       // the object manager to subscribe with
        std::string interopNamespace;          // empty: try root/interop, then root/PG_InterOp
        std::string sourceNamespace = "root/cimv2";
        std::string listenAddress = "127.0.0.1:0";  // host:port of the listener endpoint
        double checkSeconds = 30;              // how often the subscription is checked
    };
    // Called on a listener thread for every accepted alert instance (already checked
    // against ZebClasses::AlertRequirements()), once, however often it is delivered; may be
    // called by several threads at once.
    using OnAlert = std::function<void(const cimxml::CimInstance& alert)>;
    // Called with one line at a time, never by two threads at once.
    using Log = std::function<void(const std::string& line)>;

    // Opens the listener endpoint at once (throws std::runtime_error when it cannot) and
    // starts a thread that creates the subscription, and checks it every checkSeconds,
    // creating it again when the object manager lost it or was unreachable.
    CimAlertListener(Settings settings, OnAlert onAlert, Log log);
    // Stops the thread and the listener, then removes the subscription it made (bounded by
    // the client timeout; logs when it cannot).
    ~CimAlertListener();
    CimAlertListener(const CimAlertListener&) = delete;
    CimAlertListener& operator=(const CimAlertListener&) = delete;

    // Wakes the thread to check the subscription now (the reader calls it when the object
    // manager answers again after a failure).
    void CheckNow();
    bool Subscribed() const;
    // The destination given to the object manager. It carries the listener's secret path:
    // not for logs or pages.
    std::string ListenerUrl() const;
    // Indications lost, delivered again, refused for their time; any thread.
    IndicationCounts Counts() const;

private:
    // Before each step of the subscription: whoever listens there is who alerts come from.
    void LearnObjectManager();

    Log m_Log; // serialised: see the constructor
    std::shared_ptr<PeerFilter> m_Peers;
    std::shared_ptr<IndicationGuard> m_Guard;
    std::shared_ptr<RateLimitedLog> m_Repeats;
    std::optional<uid_t> m_KnownUser; // the keeper's thread's alone
    // Last: the keeper's thread uses the members above.
    std::unique_ptr<AlertEndpoint> m_Endpoint;
    std::unique_ptr<SubscriptionKeeper> m_Keeper;
};
}

#endif
