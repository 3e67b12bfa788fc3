#ifndef QEL_TESTS_CIM_ALERTS_FAKEOBJECTMANAGER_H
#define QEL_TESTS_CIM_ALERTS_FAKEOBJECTMANAGER_H

#include "cimxml/LoopbackServer.h"

#include "CimInstance.h"
#include "CimInstancePath.h"
#include "XmlWriter.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// An object manager's interop namespace as far as subscriptions go, on 127.0.0.1: CreateInstance,
// GetInstance, DeleteInstance and EnumerateInstances of filters, listener destinations and
// subscriptions, answered with CIM-XML as SFCB and OpenPegasus answer (system keys filled in,
// CIM_ERR_ALREADY_EXISTS for a name taken, CIM_ERR_NOT_FOUND, CIM_ERR_INVALID_NAMESPACE for
// any other namespace, a filter or destination in use not deleted). Every request is recorded.
class FakeObjectManager
{
public:
    struct Call
    {
        std::string method;
        std::string nameSpace;
        std::string className;
        qelsp::cimxml::CimInstance instance; // CreateInstance: the new instance
        qelsp::cimxml::CimInstancePath path; // GetInstance, DeleteInstance: the name asked for
    };

    // Serves at once on the port (0: one the system picks).
    FakeObjectManager(std::string interopNamespace, int port = 0);
    ~FakeObjectManager();

    std::string Url() const;
    // Down: nothing listens on the port. Up again: the same port, with the instances it had.
    void Stop();
    void Start();
    // While hanging up, every connection is closed before an answer, and counted.
    void HangUp(bool hangUp);
    unsigned long HungUp() const;
    // Drops every instance, as a restart that lost them; or the subscriptions only, as when
    // someone deletes them.
    void Forget();
    void LoseSubscriptions();
    // Answers CreateInstance of the class with this CIM status code from now on (0: no more).
    void RefuseCreating(const std::string& className, long cimStatus);

    std::vector<Call> Calls() const;
    // Calls of one method, in order.
    std::vector<Call> Calls(const std::string& method) const;
    // What it holds of the class now, as CreateInstance gave it.
    std::vector<qelsp::cimxml::CimInstance> Held(const std::string& className) const;

private:
    struct Holding
    {
        qelsp::cimxml::CimInstancePath path; // as CreateInstance returned it
        qelsp::cimxml::CimInstance instance;
    };

    std::string Answer(const std::string& request);
    // Each writes the answer inside IMETHODRESPONSE.
    void Create(const Call& call, qelsp::cimxml::XmlWriter& writer);
    void Get(const Call& call, qelsp::cimxml::XmlWriter& writer);
    void Delete(const Call& call, qelsp::cimxml::XmlWriter& writer);
    void Enumerate(const Call& call, qelsp::cimxml::XmlWriter& writer);
    bool InUse(const std::string& identity) const;

    // While stopped, the port stays bound without listening: connections are refused, and a
    // server of another test cannot take the port and answer in its place.
    void HoldPort();
    void ReleasePort();

    const std::string m_Interop;
    int m_Port;
    int m_PortHolder = -1; // the test's thread only (Stop, Start)
    mutable std::mutex m_Lock; // guards all below; the server's thread answers, the test reads
    std::vector<Call> m_Calls;
    std::map<std::string, Holding> m_Held; // by identity (class and keys)
    std::map<std::string, long> m_Refusals;
    bool m_HangingUp = false;
    unsigned long m_HungUp = 0;
    std::unique_ptr<LoopbackServer> m_Server;
};

#endif
