#ifndef QEL_EMU_EMULATEDDRIVER_H
#define QEL_EMU_EMULATEDDRIVER_H

#include "FaultPlan.h"
#include "ScenarioPlayer.h"
#include "ServiceProcessorModel.h"
#include "TerminalProfile.h"
#include "qelsvcp_emu.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct _SVCP_PACKET;
struct _RAW_SMBIOS;

namespace qel::emu {

// The kernel driver behind /dev/qelsvcp with the service processor behind it: answers the
// driver's requests as the driver does, applies the armed faults and counts what it sees. One per
// process; every operation is safe from any thread.
class EmulatedDriver
{
public:
    // Names the environment gives the process-wide driver at its creation.
    static constexpr const char* kProfileVariable = "QELEMU_PROFILE";
    static constexpr const char* kScenarioVariable = "QELEMU_SCENARIO";
    // A file whose appearance starts the scenario's clock, rather than the first open.
    static constexpr const char* kScenarioStartVariable = "QELEMU_SCENARIO_START";

    // Created at first use from the environment; never destroyed, since descriptors may be used
    // until the process ends.
    static EmulatedDriver& Instance();

    // An open of the device node; false with errno set when the device is missing.
    bool Open();
    void Closed();
    // A request on an open descriptor: 0, or -1 with errno set.
    int Ioctl(std::uint32_t request, void* argument);

    // The text the kernel would publish of the loaded terminal's firmware at a DMI path
    // (/sys/class/dmi/id/bios_vendor, bios_version, bios_date); false for any other path.
    bool DmiFile(const char* path, std::string& text);

    void Reset();
    void LoadProfile(const std::string& nameOrPath);  // these throw EmulatorError
    void LoadProfileText(const std::string& text, const std::string& origin);
    void SetSmbios(std::vector<std::uint8_t> table);
    void SetReading(SensorKind kind, std::size_t index, unsigned raw);
    unsigned Reading(SensorKind kind, std::size_t index);
    std::uint16_t AlertMap(SensorKind kind);
    void SetLedWord(std::uint16_t word);
    std::uint16_t LedWord();
    void QueueAlertFrame(std::vector<std::uint8_t> frame);
    std::size_t PendingAlerts();
    void Fault(qelemu_fault_kind fault, std::uint8_t frameType, unsigned count);
    unsigned long Count(qelemu_counter counter, unsigned long key);

    void LoadScenario(const std::string& nameOrPath);
    void PlayScenario();
    int AdvanceScenario(unsigned ms);
    void StopScenario();

private:
    EmulatedDriver();

    void ApplyProfile(const TerminalProfile& profile);
    int RequestResponse(_SVCP_PACKET& packet);
    int GetRawSmbios(_RAW_SMBIOS& raw);
    void Add(qelemu_counter counter, unsigned long key = 0) { ++m_Counters[{counter, key}]; }

    std::mutex m_Lock;  // guards every member below but m_Player, which locks itself
    TerminalProfile m_StartupTerminal;  // what Reset returns to
    std::string m_StartupFailure;  // why the environment's terminal could not be set up
    bool m_PlayOnFirstOpen = false;
    std::string m_StartFile;  // the environment's start file of the scenario; empty: none
    std::vector<std::uint8_t> m_Smbios;
    std::uint32_t m_PortBase = 0;
    std::map<std::string, std::string> m_DmiFiles;  // path -> text, from the loaded profile
    ServiceProcessorModel m_Processor;
    FaultPlan m_Faults;
    std::map<std::pair<qelemu_counter, unsigned long>, unsigned long> m_Counters;

    // Never called with m_Lock held: its events take m_Lock to change the processor.
    ScenarioPlayer m_Player;
};

}  // namespace qel::emu

#endif
