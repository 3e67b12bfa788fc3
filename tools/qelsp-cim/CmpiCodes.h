#ifndef QELSP_CIM_CMPICODES_H
#define QELSP_CIM_CMPICODES_H

#include <qelbroker/Outcome.h>

#include <cmpidt.h>

#include <string>

namespace qelsp::cim
{
// "CMPI_RC_ERR_INVALID_CLASS" and so on; "unknown code" for a value CMPI does not define.
const char* CmpiCodeName(CMPIrc code);

// How a call ended, for a message: "CMPI_RC_ERR_FAILED (1), no message" or
// "CMPI_RC_ERR_FAILED (1), message \"...\"".
std::string DescribeStatus(const qel::broker::Outcome& outcome);

// What to check after a call of this provider ended with the code.
std::string AdviceFor(CMPIrc code);
}

#endif
