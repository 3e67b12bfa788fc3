/*
 * Turns the service library's result codes into text for an operator. One table pairs each code
 * with its name and a hint on what to check; the functions that name and describe a code both
 * search it, and the reporting function prints the description to standard error. A code outside
 * the table still yields text, with its number but no hint.
 */
#include "ServiceCodes.h"

#include <iostream>

namespace qelsp
{
namespace
{
struct CodeText
{
    SERVICE_CODE code;
    const char* name;
    const char* advice;
};

// The advice strings end without a full stop, because the status page puts its own after them.
const CodeText Codes[] = {
    {SC_OK, "SC_OK", "success"},
    {SC_NOT_INITIALISED, "SC_NOT_INITIALISED", "the service library has not been started"},
    {SC_NO_SMBIOS, "SC_NO_SMBIOS",
     "the driver did not deliver the firmware's SMBIOS table; check the qelsvcp driver's kernel "
     "messages, and decode the firmware's own copy with 'qelsp smbios --file "
     "/sys/firmware/dmi/tables/DMI'"},
    {SC_DISCOVERY_FAILED, "SC_DISCOVERY_FAILED",
     "the SMBIOS table lacks the management devices, the service processor's sensors or the LED "
     "records; run 'qelsp smbios' to see which"},
    {SC_SVCPROC_INIT_FAILED, "SC_SVCPROC_INIT_FAILED",
     "the polling thread could not be started; check the process's thread and memory limits"},
    {SC_NO_SERVICE_PROCESSOR, "SC_NO_SERVICE_PROCESSOR",
     "no SMBIOS management device is described as \"Orvex ZEB Service Processor\"; run 'qelsp "
     "smbios' to list the devices the firmware names"},
    {SC_DRIVER_OPEN_FAILED, "SC_DRIVER_OPEN_FAILED",
     "the driver node /dev/qelsvcp cannot be opened; check that the qelsvcp driver is loaded, "
     "that the node exists and that this user may read it"},
    {SC_UNSUPPORTED_SYSTEM, "SC_UNSUPPORTED_SYSTEM",
     "the BIOS names no supported model (its version must begin with 84, 85, 86, 8D or X9); run "
     "'qelsp smbios' to see the version"},
    {SC_INVALID_HANDLE, "SC_INVALID_HANDLE", "the library knows no sensor or LED with this handle"},
};

const CodeText* Find(SERVICE_CODE code)
{
    // The search compares the code field, so the order of the entries carries no meaning and the
    // codes need not be consecutive.
    for (const CodeText& text : Codes)
        if (text.code == code)
            return &text;
    return nullptr;
}
}

const char* ServiceCodeName(SERVICE_CODE code)
{
    const CodeText* text = Find(code);
    return text != nullptr ? text->name : "unknown code";
}

std::string DescribeServiceCode(SERVICE_CODE code)
{
    const CodeText* text = Find(code);
    // An unlisted code 99 becomes "unknown code (99)" with no colon after it, which is how the
    // status page sees that there is no advice.
    const std::string named = std::string(ServiceCodeName(code)) + " (" + std::to_string(code) + ")";
    return text != nullptr ? named + ": " + text->advice : named;
}

void ReportServiceFailure(const std::string& command, const std::string& what, SERVICE_CODE code)
{
    std::cerr << "qelsp " << command << ": " << what << ": " << DescribeServiceCode(code) << std::endl;
}
}
