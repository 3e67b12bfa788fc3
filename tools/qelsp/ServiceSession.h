#ifndef QELSP_SERVICESESSION_H
#define QELSP_SERVICESESSION_H

#include <qelservice/Service.h>

#include <string>

namespace qelsp
{
// One command's use of the service library: a CService, started once, destroyed with the
// session. Failures are reported on standard error under the command's name.
class ServiceSession
{
public:
    explicit ServiceSession(std::string command);

    ServiceSession(const ServiceSession&) = delete;
    ServiceSession& operator=(const ServiceSession&) = delete;

    // Initialises the library; false after reporting why it would not start.
    bool Start();
    // Reports a failed call of the library; what says what was being done.
    void Fail(const std::string& what, SERVICE_CODE code) const;

    CService& Service() { return m_Service; }
    const std::string& Command() const { return m_Command; }

private:
    std::string m_Command;
    CService m_Service;
};
}

#endif
