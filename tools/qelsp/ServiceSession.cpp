/*
 * Starts the service library for one command; Start reports its own failure through Fail, so a
 * caller given false need only return its exit status.
 */
#include "ServiceSession.h"

#include "ServiceCodes.h"

#include <utility>

namespace qelsp
{
ServiceSession::ServiceSession(std::string command) : m_Command(std::move(command))
{
}

bool ServiceSession::Start()
{
    const SERVICE_CODE code = m_Service.Initialise();
    if (code != SC_OK)
        Fail("cannot start the service library", code);
    return code == SC_OK;
}

void ServiceSession::Fail(const std::string& what, SERVICE_CODE code) const
{
    ReportServiceFailure(m_Command, what, code);
}
}
