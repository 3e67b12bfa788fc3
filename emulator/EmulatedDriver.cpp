/*
 * Answers opens, ioctls and closes of the device from a terminal held in memory, and lets tests
 * change that terminal. Ioctl counts and checks a request, then hands it to RequestResponse or
 * GetRawSmbios, which build the answer from the processor or the SMBIOS table and apply armed
 * faults. Device calls, control calls and scenario events share this state under m_Lock. Scenario
 * events take that lock themselves, so the player is always called without it.
 */
#include "EmulatedDriver.h"

#include "BuiltInFiles.h"
#include "EmulatorError.h"
#include "Frame.h"
#include "SvcpDriver.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace qel::emu {

namespace {

constexpr std::uint32_t kRequestResponse = SVCP_IOCTL_REQUEST_RESPONSE;
constexpr std::uint32_t kGetRawSmbios = SVCP_IOCTL_GET_RAW_SMBIOS;

// Reports an error the way the ioctl system call does, through errno and -1, so callers can return
// its result directly.
int Failure(int error)
{
    errno = error;
    return -1;
}

// A variable set to an empty string counts as unset and gives the fallback.
std::string Setting(const char* variable, const char* fallback)
{
    const char* value = std::getenv(variable);
    return value != nullptr && *value != '\0' ? value : fallback;
}

TerminalProfile ReadProfile(const std::string& nameOrPath)
{
    std::string origin;
    const std::string text = ReadNamedText(nameOrPath, BuiltInProfiles(), "profile", origin);
    return TerminalProfile::Parse(text, origin);
}

}  // namespace

EmulatedDriver& EmulatedDriver::Instance()
{
    static EmulatedDriver* const driver = new EmulatedDriver();
    return *driver;
}

EmulatedDriver::EmulatedDriver()
    : m_Player([this](const ScenarioEvent& event) {
          // The mutex is not recursive, so an event carried out by a thread already holding m_Lock
          // would deadlock.
          std::lock_guard<std::mutex> lock(m_Lock);
          event.ApplyTo(m_Processor);
          Add(QELEMU_COUNT_SCENARIO_EVENTS);
      })
{
    // A terminal the launcher was told to set up but cannot be set up must not pass for a
    // working one: the device stays missing and the reason goes to the terminal's user.
    try
    {
        m_StartupTerminal = ReadProfile(Setting(kProfileVariable, "default"));
        ApplyProfile(m_StartupTerminal);
        const std::string scenario = Setting(kScenarioVariable, "");
        if (!scenario.empty())
        {
            // Has to follow ApplyProfile, because the scenario is parsed against the configured
            // processor.
            LoadScenario(scenario);
            m_PlayOnFirstOpen = true;
            m_StartFile = Setting(kScenarioStartVariable, "");
        }
    }
    catch (const EmulatorError& error)
    {
        // A non-empty text here also serves as the flag that makes every Open fail. A scenario
        // that cannot be loaded sets it too, even though the profile was applied.
        m_StartupFailure = error.what();
        std::fprintf(stderr, "qelsvcp_emu: %s\nqelsvcp_emu: the emulated %s stays missing\n", error.what(), SVCP_DEVICE_PATH);
    }
    // The driver outlives the process's exit handlers; a scenario thread must not.
    std::atexit([] { Instance().StopScenario(); });
}

bool EmulatedDriver::Open()
{
    bool play = false;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        // The startup failure is tested first, so an armed fault is not consulted while the
        // terminal is missing anyway. Neither case counts as an open.
        if (!m_StartupFailure.empty() || m_Faults.Take(QELEMU_FAULT_DEVICE_MISSING))
        {
            errno = ENOENT;
            return false;
        }
        Add(QELEMU_COUNT_OPENS);
        // Read and cleared under the lock, so when several threads open the device at once only
        // one of them starts the scenario.
        play = std::exchange(m_PlayOnFirstOpen, false);
    }
    if (play)
    {
        ScenarioPlayer::StartGate gate;
        // With a start file named, the gate reports true once that file exists; otherwise the
        // player is given an empty gate.
        if (!m_StartFile.empty())
            gate = [path = m_StartFile] { return access(path.c_str(), F_OK) == 0; };
        m_Player.Play(std::move(gate));
    }
    return true;
}

void EmulatedDriver::Closed()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    Add(QELEMU_COUNT_CLOSES);
}

// One lock around the whole exchange: requests from several threads reach the processor one
// after the other, as they do through the real driver.
int EmulatedDriver::Ioctl(std::uint32_t request, void* argument)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Counted before any check, so unsupported codes and null arguments show up in the counter as
    // well.
    Add(QELEMU_COUNT_REQUESTS, request);
    if (request != kRequestResponse && request != kGetRawSmbios)
        return Failure(ENOTTY);
    if (argument == nullptr)
        return Failure(EFAULT);
    if (request == kRequestResponse)
        return RequestResponse(*static_cast<_SVCP_PACKET*>(argument));
    return GetRawSmbios(*static_cast<_RAW_SMBIOS*>(argument));
}

// Expects m_Lock to be held by Ioctl. A request passes three stages: the shape of the frame,
// whether anything answers it, and the reply itself. The first fails with EINVAL, the others with
// EIO.
int EmulatedDriver::RequestResponse(_SVCP_PACKET& packet)
{
    const unsigned length = packet.Request.BufferLength;
    // The length is compared with the buffer size first, so IsWellFormed is never asked to look
    // past the end of the buffer.
    const bool wellFormed = length <= sizeof packet.Request.Buffer && Frame::IsWellFormed(packet.Request.Buffer, length);
    const std::uint8_t type = wellFormed ? packet.Request.Buffer[1] : 0;
    const bool alertPoll = type == QELEMU_FRAME_ALERT_POLL;
    // The packet's AlertPoll field must agree with the frame type: an alert poll with the field at
    // 0, or another type with it at 1, is refused as a bad request.
    if (!wellFormed || packet.AlertPoll != (alertPoll ? 1u : 0u))
    {
        Add(QELEMU_COUNT_BAD_REQUESTS);
        return Failure(EINVAL);
    }
    // Each exchange is counted under its type and again under key 0, which runs across the types.
    // Exchanges that then fail with EIO are included.
    Add(QELEMU_COUNT_EXCHANGES, type);
    Add(QELEMU_COUNT_EXCHANGES, 0);

    // Nothing answers at another port, nor a request carrying data: the driver times out.
    if (packet.PortBase != m_PortBase || length != 3 || m_Faults.Take(QELEMU_FAULT_EXCHANGE_FAILS, type))
        return Failure(EIO);

    // Requests refused above return before this point and leave the caller's response as it was.
    std::memset(&packet.Response, 0, sizeof packet.Response);
    packet.AlertReceived = 0;
    std::optional<std::vector<std::uint8_t>> reply;
    if (alertPoll)
    {
        // The fault's reply replaces the queued alert for this poll; TakeAlert is not called, so
        // the queue stays as it is.
        if (m_Faults.Take(QELEMU_FAULT_SHORT_ALERT, type))
            reply = std::vector<std::uint8_t>{0x03, QELEMU_FRAME_FANS, 0x00, 0x5E};
        else
            reply = m_Processor.TakeAlert();
        // No pending alert is a success: the caller gets 0, a cleared response and AlertReceived
        // 0.
        if (!reply)
            return 0;
        packet.AlertReceived = 1;
        Add(QELEMU_COUNT_ALERTS_DELIVERED);
    }
    else
    {
        reply = m_Processor.ReadReply(type);
        if (!reply)
            return Failure(EIO);
    }

    // The reported length is held apart from the vector's size, so the length field can disagree
    // with the bytes copied. The copy itself is bounded by the response buffer.
    unsigned replyLength = static_cast<unsigned>(reply->size());
    m_Faults.CorruptReply(type, alertPoll, *reply, replyLength);
    std::memcpy(packet.Response.Buffer, reply->data(), std::min(reply->size(), sizeof packet.Response.Buffer));
    packet.Response.BufferLength = static_cast<std::uint8_t>(replyLength);
    return 0;
}

// Expects m_Lock to be held by Ioctl.
int EmulatedDriver::GetRawSmbios(_RAW_SMBIOS& raw)
{
    if (m_Faults.Take(QELEMU_FAULT_SMBIOS_FAILS))
        return Failure(EIO);
    // Clears the whole area, so a short table is followed by zeros and not by whatever the
    // caller's buffer held.
    std::memset(raw.Data, 0, sizeof raw.Data);
    // An empty vector may return a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!m_Smbios.empty())
        std::memcpy(raw.Data, m_Smbios.data(), m_Smbios.size());
    raw.Length = static_cast<std::uint32_t>(m_Smbios.size());
    // The two length faults change only the reported length; the table bytes are still delivered.
    // With both armed, the oversized length wins because it is set last.
    if (m_Faults.Take(QELEMU_FAULT_SMBIOS_LENGTH_ZERO))
        raw.Length = 0;
    // One byte more than the data area holds, the smallest length a reader has to reject.
    if (m_Faults.Take(QELEMU_FAULT_SMBIOS_LENGTH_HUGE))
        raw.Length = sizeof raw.Data + 1;
    return 0;
}

// The caller holds m_Lock, except in the constructor, where the object is not yet shared. Table,
// DMI texts, port and processor are replaced together so that they describe the same terminal;
// faults and counters are left alone.
void EmulatedDriver::ApplyProfile(const TerminalProfile& profile)
{
    m_Smbios = profile.BuildSmbios();
    m_DmiFiles = {
        {"/sys/class/dmi/id/bios_vendor", profile.biosVendor + "\n"},
        {"/sys/class/dmi/id/bios_version", profile.biosVersion + "\n"},
        {"/sys/class/dmi/id/bios_date", profile.biosReleaseDate + "\n"},
    };
    m_PortBase = profile.portBase;
    m_Processor.Configure(profile);
}

// Matches the exact path only. On false, `text` is left unchanged.
bool EmulatedDriver::DmiFile(const char* path, std::string& text)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const auto file = m_DmiFiles.find(path);
    if (file == m_DmiFiles.end())
        return false;
    text = file->second;
    return true;
}

void EmulatedDriver::Reset()
{
    // Done before taking m_Lock, because an event in progress may itself be waiting for that lock.
    m_Player.Unload();
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Faults.Clear();
    m_Counters.clear();
    // A startup scenario that has not begun yet is dropped, so the next Open does not start it.
    m_PlayOnFirstOpen = false;
    // After a failed startup there is no terminal to go back to. The failure text is kept, so Open
    // goes on failing after a reset.
    if (m_StartupFailure.empty())
        ApplyProfile(m_StartupTerminal);
}

void EmulatedDriver::LoadProfile(const std::string& nameOrPath)
{
    // Read and parsed before the lock is taken, so a bad profile throws while the current terminal
    // is still untouched.
    const TerminalProfile profile = ReadProfile(nameOrPath);
    std::lock_guard<std::mutex> lock(m_Lock);
    ApplyProfile(profile);
}

void EmulatedDriver::LoadProfileText(const std::string& text, const std::string& origin)
{
    const TerminalProfile profile = TerminalProfile::Parse(text, origin);
    std::lock_guard<std::mutex> lock(m_Lock);
    ApplyProfile(profile);
}

void EmulatedDriver::SetSmbios(std::vector<std::uint8_t> table)
{
    // GetRawSmbios copies the stored table whole, so its size has to be limited here.
    if (table.size() > SVCP_RAW_SMBIOS_DATA_SIZE)
        throw EmulatorError("an SMBIOS table of " + std::to_string(table.size()) + " bytes does not fit the driver's " +
                            std::to_string(SVCP_RAW_SMBIOS_DATA_SIZE));
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Smbios = std::move(table);
}

void EmulatedDriver::SetReading(SensorKind kind, std::size_t index, unsigned raw)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    // Looked up first so that a missing sensor and a value out of range give different messages.
    if (!m_Processor.Reading(kind, index))
        throw EmulatorError(std::string("the terminal has no ") + KindName(kind) + " at position " + std::to_string(index));
    if (!m_Processor.SetReading(kind, index, raw))
        throw EmulatorError(std::string("a ") + KindName(kind) + " reads at most " + std::to_string(MaxRawReading(kind)));
}

unsigned EmulatedDriver::Reading(SensorKind kind, std::size_t index)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    const std::optional<unsigned> raw = m_Processor.Reading(kind, index);
    if (!raw)
        throw EmulatorError(std::string("the terminal has no ") + KindName(kind) + " at position " + std::to_string(index));
    return *raw;
}

std::uint16_t EmulatedDriver::AlertMap(SensorKind kind)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Processor.AlertMap(kind);
}

void EmulatedDriver::SetLedWord(std::uint16_t word)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Processor.SetLedWord(word);
}

std::uint16_t EmulatedDriver::LedWord()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Processor.LedWord();
}

void EmulatedDriver::QueueAlertFrame(std::vector<std::uint8_t> frame)
{
    if (frame.empty() || frame.size() > Frame::kMaxLength)
        throw EmulatorError("an alert frame has 1 to 64 bytes");
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Processor.QueueAlertFrame(std::move(frame));
}

std::size_t EmulatedDriver::PendingAlerts()
{
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Processor.PendingAlerts();
}

void EmulatedDriver::Fault(qelemu_fault_kind fault, std::uint8_t frameType, unsigned count)
{
    std::lock_guard<std::mutex> lock(m_Lock);
    m_Faults.Arm(fault, frameType, count);
}

unsigned long EmulatedDriver::Count(qelemu_counter counter, unsigned long key)
{
    // Only requests and exchanges are told apart by key. For the other counters the caller's key
    // is replaced by 0, so that a stray value does not miss the entry.
    if (counter != QELEMU_COUNT_REQUESTS && counter != QELEMU_COUNT_EXCHANGES)
        key = 0;
    std::lock_guard<std::mutex> lock(m_Lock);
    const auto it = m_Counters.find({counter, key});
    return it == m_Counters.end() ? 0 : it->second;
}

void EmulatedDriver::LoadScenario(const std::string& nameOrPath)
{
    std::string origin;
    const std::string text = ReadNamedText(nameOrPath, BuiltInScenarios(), "scenario", origin);
    // Parsing reads the processor and needs the lock; Load must run without it, since the player's
    // events take it. If Parse throws, the lock is released and Load is not reached.
    std::unique_lock<std::mutex> lock(m_Lock);
    Scenario scenario = Scenario::Parse(text, origin, m_Processor);
    lock.unlock();
    m_Player.Load(std::move(scenario));
}

void EmulatedDriver::PlayScenario()
{
    if (!m_Player.Play())
        throw EmulatorError("no scenario is loaded");
}

int EmulatedDriver::AdvanceScenario(unsigned ms)
{
    const int carriedOut = m_Player.Advance(ms);
    // The player signals a refused step with a negative number, which becomes an exception here so
    // that the caller gets a message.
    if (carriedOut < 0)
        throw EmulatorError("no scenario is loaded to step, or it plays in real time");
    return carriedOut;
}

void EmulatedDriver::StopScenario()
{
    m_Player.Unload();
}

}  // namespace qel::emu
