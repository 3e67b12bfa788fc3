#ifndef QELSP_PRESENTATION_SERVICECODES_H
#define QELSP_PRESENTATION_SERVICECODES_H

#include <qelservice/Service.h>

#include <string>

namespace qelsp
{
// "SC_DRIVER_OPEN_FAILED" and so on; "unknown code" for a value the library does not define.
const char* ServiceCodeName(SERVICE_CODE code);

// The code named with its value and what the operator should check:
// "SC_DRIVER_OPEN_FAILED (6): the driver node /dev/qelsvcp cannot be opened; check ...".
std::string DescribeServiceCode(SERVICE_CODE code);

// Writes "qelsp COMMAND: WHAT: <DescribeServiceCode>" to standard error.
void ReportServiceFailure(const std::string& command, const std::string& what, SERVICE_CODE code);
}

#endif
