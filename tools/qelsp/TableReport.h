#ifndef QELSP_TABLEREPORT_H
#define QELSP_TABLEREPORT_H

#include "RawSmbios.h"
#include "SMBiosChipData.h"

#include <qelservice/Service.h>

#include <ostream>
#include <string>

namespace qelsp
{
// Decodes an SMBIOS table with the library's own walkers and tells, step by step, what the
// library's start-up would find in it: the BIOS version and model, the management devices and
// which one is the service processor, its sensors and the LEDs. Everything is decoded and shown
// even after a step that would end the start-up.
class TableReport
{
public:
    TableReport(CRawSmbios& raw, std::ostream& out);

    // Writes the report and returns the code the library's start-up would end with on this
    // table (SC_OK when it would succeed).
    SERVICE_CODE Run();
    // Why the start-up would fail; empty on success.
    const std::string& Reason() const { return m_Reason; }

private:
    void ReportSize();
    void ReportBios(const CSMBiosChipData& chips);
    void ReportModel();
    const CSMBios_TYPE34* ReportDevices(const CSMBiosChipData& chips);
    void ReportSensors(const CSMBios_TYPE34& device);
    void ReportLeds();
    void ReportVerdict();
    // Keeps the first failure, in start-up order.
    void Fail(SERVICE_CODE code, const std::string& reason);

    CRawSmbios& m_Raw;
    std::ostream& m_Out;
    SERVICE_CODE m_Code = SC_OK;
    std::string m_Reason;
    unsigned long m_Sensors = 0;  // what the library would keep
    unsigned long m_Leds = 0;
};
}

#endif
