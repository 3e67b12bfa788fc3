#ifndef QELSP_TEST_RECORDEDOBJECTMANAGER_H
#define QELSP_TEST_RECORDEDOBJECTMANAGER_H

#include "cimxml/LoopbackServer.h"

#include "CimInstance.h"
#include "PropertyRequirement.h"

#include <atomic>
#include <memory>
#include <string>
#include <vector>

// An object manager on a loopback port that answers EnumerateInstances of the provider's sensors
// and LEDs as SFCB or OpenPegasus did when they were recorded on the default emulated terminal
// (tests/cimxml/data/recorded/DIRECTORY), with the message ID of each request. What it does
// instead can be switched while it serves.
class RecordedObjectManager
{
public:
    enum class Behaviour
    {
        Answer,       // as recorded
        Stall,        // takes the request and never answers
        Close,        // closes the connection unanswered
        HttpError,    // 500 Internal Server Error
        CimError,     // the recorded ERROR answer (CIM_ERR_INVALID_CLASS) for the LEDs
        BadDeviceId,  // the CPU fan's DeviceID is "0002000x"
    };

    explicit RecordedObjectManager(const std::string& directory);

    void Set(Behaviour behaviour) { m_Behaviour = behaviour; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_Server->Port()); }
    unsigned Requests() const { return m_Requests; }
    // Requests other than EnumerateInstances: the alert listener's, making its subscription
    // (answered as the behaviour says, with an answer that fits no other request).
    unsigned SubscriptionRequests() const { return m_SubscriptionRequests; }

    // The instances of a recorded answer ("enumerate-sensors", "enumerate-leds") as the client
    // reads them, checked against the requirements.
    static std::vector<qelsp::cimxml::CimInstance> Instances(const std::string& directory, const std::string& answer,
                                                             const std::vector<qelsp::cimxml::PropertyRequirement>& required);

    // The alert of a recorded export request ("export-fan-critical", "export-fan-ok").
    static qelsp::cimxml::CimInstance Alert(const std::string& directory, const std::string& request);

private:
    std::optional<std::string> Respond(const std::string& request);

    std::string m_Sensors, m_Leds, m_Error;  // the recorded bodies
    std::atomic<Behaviour> m_Behaviour{Behaviour::Answer};
    std::atomic<unsigned> m_Requests{0};
    std::atomic<unsigned> m_SubscriptionRequests{0};
    std::unique_ptr<LoopbackServer> m_Server;  // last: stopped before the rest goes
};

#endif
