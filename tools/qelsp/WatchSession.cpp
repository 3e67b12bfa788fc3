/*
 * Turns the sensor state changes reported by the library into printed lines until a limit or a
 * signal ends the watch. The listener and the signal watcher share one queue, and Watch reads from
 * it: it collects the sensor catalog, registers the listener, then waits, prints and counts. How
 * the last wait ended decides the closing message and the exit status. The session has to be
 * started before Watch is called.
 */
#include "WatchSession.h"

#include "ExitStatus.h"
#include "JsonOutput.h"
#include "SensorFormat.h"
#include "TextOutput.h"

#include <signal.h>

#include <algorithm>

#include <cstdio>
#include <ctime>
#include <iostream>
#include <sstream>

namespace qelsp
{
namespace
{
// Local time with milliseconds; ISO 8601 with the zone's offset for JSON.
std::string TimeText(std::chrono::system_clock::time_point time, bool iso)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // The remainder is the part within the second: 1715127477123 ms since the epoch gives 123.
    const long milliseconds = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch()).count() % 1000);
    std::tm local{};
    localtime_r(&seconds, &local);

    char date[32];
    std::strftime(date, sizeof date, iso ? "%Y-%m-%dT%H:%M:%S" : "%Y-%m-%d %H:%M:%S", &local);
    // Stays empty for plain text, so one format below serves both styles.
    char zone[8] = "";
    if (iso)
        std::strftime(zone, sizeof zone, "%z", &local);
    char text[64];
    std::snprintf(text, sizeof text, "%s.%03ld%s", date, milliseconds, zone);
    return text;
}

// The library passes the reading as unsigned long; it is the sensor's signed 32-bit value.
int32_t ReadingValue(unsigned long reading)
{
    // Narrowing to 32 bits first drops the upper half of a 64-bit long; 4294967291 then becomes
    // -5.
    return static_cast<int32_t>(static_cast<uint32_t>(reading));
}

size_t DescriptionWidth(const SensorCatalog& catalog)
{
    // Measured on the cleaned text because that is what Print pads; an empty catalog gives 0.
    size_t width = 0;
    for (const auto& sensor : catalog)
        width = std::max(width, DisplayWidth(TerminalSafe(sensor.second.Description)));
    return width;
}

std::string Plural(unsigned long count, const char* noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string SecondsText(double seconds)
{
    std::ostringstream text;
    text << seconds << " s";
    return text.str();
}

std::string Limits(const WatchOptions& options)
{
    // A count of 5 with 1.5 seconds gives "until 5 changes or 1.5 s, Ctrl-C to stop".
    std::string limits;
    if (options.count)
        limits = Plural(*options.count, "change");
    if (options.seconds)
        limits += (limits.empty() ? "" : " or ") + SecondsText(*options.seconds);
    return limits.empty() ? "Ctrl-C to stop" : "until " + limits + ", Ctrl-C to stop";
}
}

WatchSession::WatchSession(const std::string& command) : m_Signals(m_Queue), m_Listener(m_Queue), m_Session(command)
{
}

int WatchSession::Watch(const WatchOptions& options, std::ostream& out)
{
    CService& service = m_Session.Service();
    SensorCatalog catalog;
    // Collected before the listener is registered, so the descriptions are at hand for the first
    // change.
    const SERVICE_CODE code = CollectSensorCatalog(service, catalog);
    if (code != SC_OK)
    {
        m_Session.Fail("cannot describe the sensors", code);
        return ExitFailure;
    }

    // One fixed end time shared by all waits, so arriving changes do not extend the watch. The
    // steady clock keeps it unaffected by changes to the system time. Without a duration it stays
    // empty.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (options.seconds)
    {
        const std::chrono::duration<double> seconds(*options.seconds);
        deadline = std::chrono::steady_clock::now() +
                   std::chrono::duration_cast<std::chrono::steady_clock::duration>(seconds);
    }

    service.RegisterSensorStateListener(&m_Listener);
    std::cerr << "qelsp " << m_Session.Command() << ": watching " << Plural(catalog.size(), "sensor")
              << " for state changes (" << Limits(options) << ")" << std::endl;

    unsigned long seen = 0;
    // Keeps this value when the loop ends by count, or is never entered for a count of 0; Conclude
    // then reports success.
    StateChangeQueue::Result result = StateChangeQueue::Result::Change;
    while (!options.count || seen < *options.count)
    {
        StateChange change;
        result = m_Queue.Wait(deadline, change);
        if (result != StateChangeQueue::Result::Change)
            break;
        Print(change, catalog, options, out);
        ++seen;
    }
    // Each way out of the loop, by count, time or signal, comes through here before the summary is
    // written.
    service.UnregisterSensorStateListener(&m_Listener);
    return Conclude(result, seen, options);
}

void WatchSession::Print(const StateChange& change, const SensorCatalog& catalog, const WatchOptions& options,
                         std::ostream& out) const
{
    const auto known = catalog.find(change.handle);
    // A handle missing from the catalog gets default information, so its change is still printed.
    const CSensorInformation information = known != catalog.end() ? known->second : CSensorInformation();
    const int32_t reading = ReadingValue(change.reading);

    if (options.json)
    {
        nlohmann::json line = SensorValueJson(information, reading);
        line["time"] = TimeText(change.time, true);
        line["handle"] = HandleText(change.handle);
        line["state"] = change.state;
        // Flushing after each line lets a reader on a pipe see the change at once.
        out << JsonText(line, -1) << std::endl;
        return;
    }
    out << TimeText(change.time, false) << "  " << HandleText(change.handle) << "  "
        << PadRight(TerminalSafe(information.Description), DescriptionWidth(catalog)) << "  "
        << PadRight(TerminalSafe(change.state), 8) << "  " << QuantityText(information, reading) << std::endl;
}

int WatchSession::Conclude(StateChangeQueue::Result end, unsigned long seen, const WatchOptions& options) const
{
    const std::string prefix = "qelsp " + m_Session.Command() + ": ";
    // A signal counts as success even when a requested count was not reached.
    if (end == StateChangeQueue::Result::Stopped)
    {
        std::cerr << prefix << "stopped by " << (m_Signals.Received() == SIGINT ? "SIGINT" : "SIGTERM") << " after "
                  << Plural(seen, "state change") << std::endl;
        return ExitSuccess;
    }
    // Running out of time fails only if a count was asked for; with a duration alone it falls
    // through to success.
    if (end == StateChangeQueue::Result::TimedOut && options.count)
    {
        std::cerr << prefix << "saw " << seen << " of " << Plural(*options.count, "state change")
                  << " before the time ran out" << std::endl;
        return ExitFailure;
    }
    std::cerr << prefix << "done after " << Plural(seen, "state change") << std::endl;
    return ExitSuccess;
}
}
