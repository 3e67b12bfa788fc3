/*
 * Puts CMPI return codes into words for the tool's messages. A single constant table holds a name
 * and, for some codes, a hint for the user; the public functions look a code up there and have a
 * fallback for one it lacks. DescribeStatus() says what happened and AdviceFor() what to do about
 * it, so a caller can join the two into one line.
 */
#include "CmpiCodes.h"

#include <qelbroker/MofPrinter.h>

namespace qelsp::cim
{
namespace
{
struct CodeText
{
    CMPIrc code;
    const char* name;
    const char* advice;  // null: nothing better than the provider's log to suggest
};

// Order does not matter for the lookup, but a code should appear once, as the first match wins. A
// null advice selects the general hint in AdviceFor().
const CodeText Codes[] = {
    {CMPI_RC_OK, "CMPI_RC_OK", nullptr},
    {CMPI_RC_ERR_FAILED, "CMPI_RC_ERR_FAILED",
     "the provider found nothing to return or could not read a value; its log (where "
     "/etc/ulmo-sp/log.conf sends it) says which"},
    {CMPI_RC_ERR_ACCESS_DENIED, "CMPI_RC_ERR_ACCESS_DENIED", nullptr},
    {CMPI_RC_ERR_INVALID_NAMESPACE, "CMPI_RC_ERR_INVALID_NAMESPACE",
     "the provider serves the namespace root/cimv2 only; check --namespace"},
    {CMPI_RC_ERR_INVALID_PARAMETER, "CMPI_RC_ERR_INVALID_PARAMETER", nullptr},
    {CMPI_RC_ERR_INVALID_CLASS, "CMPI_RC_ERR_INVALID_CLASS",
     "the provider serves the classes ZEB_SpNumericSensor and ZEB_LedAlarmDevice and the indication "
     "class ZEB_SpNumericSensorAlert; check the class name, whose case matters"},
    {CMPI_RC_ERR_NOT_FOUND, "CMPI_RC_ERR_NOT_FOUND", nullptr},
    {CMPI_RC_ERR_NOT_SUPPORTED, "CMPI_RC_ERR_NOT_SUPPORTED", "the provider does not offer this operation"},
    {CMPI_RC_ERR_CLASS_HAS_CHILDREN, "CMPI_RC_ERR_CLASS_HAS_CHILDREN", nullptr},
    {CMPI_RC_ERR_CLASS_HAS_INSTANCES, "CMPI_RC_ERR_CLASS_HAS_INSTANCES", nullptr},
    {CMPI_RC_ERR_INVALID_SUPERCLASS, "CMPI_RC_ERR_INVALID_SUPERCLASS", nullptr},
    {CMPI_RC_ERR_ALREADY_EXISTS, "CMPI_RC_ERR_ALREADY_EXISTS", nullptr},
    {CMPI_RC_ERR_NO_SUCH_PROPERTY, "CMPI_RC_ERR_NO_SUCH_PROPERTY", nullptr},
    {CMPI_RC_ERR_TYPE_MISMATCH, "CMPI_RC_ERR_TYPE_MISMATCH", nullptr},
    {CMPI_RC_ERR_QUERY_LANGUAGE_NOT_SUPPORTED, "CMPI_RC_ERR_QUERY_LANGUAGE_NOT_SUPPORTED", nullptr},
    {CMPI_RC_ERR_INVALID_QUERY, "CMPI_RC_ERR_INVALID_QUERY", nullptr},
    {CMPI_RC_ERR_METHOD_NOT_AVAILABLE, "CMPI_RC_ERR_METHOD_NOT_AVAILABLE",
     "the provider loaded but did not initialise, so the service library did not start; check that "
     "/dev/qelsvcp exists and this user may read it, 'qelsp sensors' names the library's code"},
    {CMPI_RC_ERR_METHOD_NOT_FOUND, "CMPI_RC_ERR_METHOD_NOT_FOUND", nullptr},
    {CMPI_RC_DO_NOT_UNLOAD, "CMPI_RC_DO_NOT_UNLOAD", nullptr},
    {CMPI_RC_NEVER_UNLOAD, "CMPI_RC_NEVER_UNLOAD", nullptr},
    {CMPI_RC_ERR_INVALID_HANDLE, "CMPI_RC_ERR_INVALID_HANDLE", nullptr},
    {CMPI_RC_ERR_INVALID_DATA_TYPE, "CMPI_RC_ERR_INVALID_DATA_TYPE", nullptr},
    {CMPI_RC_ERROR_SYSTEM, "CMPI_RC_ERROR_SYSTEM", nullptr},
    {CMPI_RC_ERROR, "CMPI_RC_ERROR", nullptr},
};

// Null when the table lacks the code, so callers test the result first. The pointer leads into the
// constant table and stays valid.
const CodeText* Find(CMPIrc code)
{
    for (const CodeText& text : Codes)
        if (text.code == code)
            return &text;
    return nullptr;
}
}

const char* CmpiCodeName(CMPIrc code)
{
    const CodeText* text = Find(code);
    return text != nullptr ? text->name : "unknown code";
}

std::string DescribeStatus(const qel::broker::Outcome& outcome)
{
    // The number is kept beside the name, so a code outside the table can still be told apart: 250
    // gives "unknown code (250)".
    const std::string named = std::string(CmpiCodeName(outcome.rc)) + " (" + std::to_string(outcome.rc) + ")";
    // The flag decides, not the text: a message that is present but empty still goes through
    // Quote().
    if (!outcome.hasMessage)
        return named + ", no message";
    return named + ", message " + qel::broker::MofPrinter::Quote(outcome.message);
}

std::string AdviceFor(CMPIrc code)
{
    const CodeText* text = Find(code);
    // Two cases fall through to the general hint: a code not in the table, and one listed with
    // null advice, such as CMPI_RC_ERR_ACCESS_DENIED. The entry has to be tested before its advice
    // is read.
    if (text != nullptr && text->advice != nullptr)
        return text->advice;
    return "see the provider's log (where /etc/ulmo-sp/log.conf sends it)";
}
}
