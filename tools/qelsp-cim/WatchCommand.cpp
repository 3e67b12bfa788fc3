/*
 * Holds one indication subscription from activation to release and prints the alerts delivered
 * meanwhile. RunWatch blocks the stop signals, opens the session and takes a Watch through
 * Subscribe, Run and Unsubscribe, then finishes the session. Run waits on the broker in short
 * slices, and between them takes a pending signal or checks the deadline. m_Shown links the parts:
 * it is the number of indications printed, the index of the next one to print and the figure in
 * the closing report.
 */
#include "CimCommands.h"

#include "ExitStatus.h"
#include "ProviderSession.h"
#include "StopSignals.h"

#include <qelbroker/FilterRequest.h>
#include <qelbroker/MofPrinter.h>

#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>

namespace qelsp::cim
{
namespace
{
using Clock = std::chrono::steady_clock;
using qel::broker::FilterRequest;
using qel::broker::Outcome;

const char* const AlertClass = "ZEB_SpNumericSensorAlert";
// How often the wait for indications looks for a stop signal.
const std::chrono::milliseconds SignalCheck{100};

std::string Plural(unsigned long count)
{
    return std::to_string(count) + (count == 1 ? " indication" : " indications");
}

// SIGINT or SIGTERM if one is pending, else 0.
int PendingStop()
{
    const sigset_t set = StopSignals();
    const timespec now = {0, 0};
    // The zero timeout makes this a poll: it returns -1 at once when nothing is pending. It relies
    // on the signals being blocked, as RunWatch arranges; unblocked, they would take their default
    // action and end the process before the subscription is released. A signal returned here is
    // consumed.
    const int signal = sigtimedwait(&set, nullptr, &now);
    return signal > 0 ? signal : 0;
}

struct Limits
{
    std::optional<unsigned long> count;
    std::optional<double> seconds;

    std::string Text() const
    {
        std::ostringstream text;
        if (count)
            text << Plural(*count);
        if (count && seconds)
            text << " or ";
        if (seconds)
            text << *seconds << " s";
        // With a count of 3 and 10 seconds this gives "until 3 indications or 10 s, Ctrl-C to
        // stop".
        return count || seconds ? "until " + text.str() + ", Ctrl-C to stop" : "Ctrl-C to stop";
    }
};

// The subscription of one watch, from the filter's activation to its deactivation.
class Watch
{
public:
    explicit Watch(ProviderSession& session)
        : m_Session(session), m_Filter(FilterRequest::For(session.NameSpace(), AlertClass))
    {
    }

    bool Subscribe()
    {
        if (!Succeeded("authorizeFilter", m_Session.Provider().AuthorizeFilter(m_Filter)))
            return false;
        if (!Succeeded("activateFilter", m_Session.Provider().ActivateFilter(m_Filter, true)))
            return false;
        // Set before indications are enabled, so that if enabling fails Unsubscribe still
        // deactivates the filter.
        m_bActive = true;
        return Succeeded("enableIndications", m_Session.Provider().EnableIndications());
    }

    // Whether the provider took the subscription back without complaint.
    bool Unsubscribe()
    {
        if (!m_bActive)
            return true;
        // Cleared first, so a second call makes no further provider calls.
        m_bActive = false;
        const bool disabled = Succeeded("disableIndications", m_Session.Provider().DisableIndications());
        // The provider call stands left of the && so that the filter is deactivated even when
        // disabling failed.
        return Succeeded("deActivateFilter", m_Session.Provider().DeActivateFilter(m_Filter, true)) && disabled;
    }

    // Prints the indications as they arrive until the limits or a signal end the watch, and
    // tells how it ended.
    int Run(const Limits& limits)
    {
        m_Session.Report("waiting for " + std::string(AlertClass) + " indications in " + m_Session.NameSpace() +
                         " (" + limits.Text() + ")");
        // The deadline is fixed once, on the steady clock, so neither the number of slices nor a
        // change of the system time moves it.
        const std::optional<Clock::time_point> end =
            limits.seconds ? std::optional<Clock::time_point>(Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                                                                 std::chrono::duration<double>(*limits.seconds)))
                           : std::nullopt;
        int signal = 0;
        while (!limits.count || m_Shown < *limits.count)
        {
            signal = PendingStop();
            if (signal != 0 || (end && Clock::now() >= *end))
                break;
            // The last slice shrinks to the time left: with 30 ms to go it waits 30 ms, not 100.
            const auto slice = end ? std::min<Clock::duration>(SignalCheck, *end - Clock::now()) : SignalCheck;
            if (m_Session.Broker().WaitForIndications(
                    m_Shown + 1, std::chrono::duration_cast<std::chrono::milliseconds>(slice)))
                ShowNew(limits.count);
        }
        return Ended(limits, signal);
    }

private:
    bool Succeeded(const std::string& what, const Outcome& outcome)
    {
        if (!outcome.Ok())
            m_Session.ReportFailure(what + " for " + AlertClass + " in " + m_Session.NameSpace(), outcome);
        return outcome.Ok();
    }

    void ShowNew(const std::optional<unsigned long>& count)
    {
        // Starting at m_Shown relies on the broker keeping earlier indications at their places in
        // the list. With 5 delivered, 2 shown and a count of 4, indexes 2 and 3 are printed and
        // the fifth is left out.
        const auto delivered = m_Session.Broker().Indications();
        for (size_t i = m_Shown; i < delivered.size() && (!count || m_Shown < *count); ++i, ++m_Shown)
            m_Session.Results().Write((m_Shown > 0 ? "\n" : "") + qel::broker::MofPrinter::Print(delivered[i].instance));
    }

    int Ended(const Limits& limits, int signal) const
    {
        // A signal is judged before the count, so an interrupted watch succeeds even when fewer
        // indications than asked for have arrived.
        if (signal != 0)
        {
            m_Session.Report(std::string("stopped by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") + " after " +
                             Plural(m_Shown));
            return ExitSuccess;
        }
        // Reached without a signal, a shortfall can only mean that the deadline passed: 3 shown of
        // 5 is a failure.
        if (limits.count && m_Shown < *limits.count)
        {
            m_Session.Report("saw " + std::to_string(m_Shown) + " of " + Plural(*limits.count) +
                             " before the time ran out");
            return ExitFailure;
        }
        m_Session.Report(limits.count ? "done after " + Plural(m_Shown) : "time ran out after " + Plural(m_Shown));
        return ExitSuccess;
    }

    ProviderSession& m_Session;
    const FilterRequest m_Filter;
    bool m_bActive = false;  // the filter is activated
    unsigned long m_Shown = 0;
};
}

int RunWatch(const std::vector<std::string>&, const CommandLine& line)
{
    Limits limits;
    limits.count = line.Count("--count");
    limits.seconds = line.Seconds("--duration");

    // Blocked before the provider starts its threads, which inherit the mask: a stop signal then
    // waits for the watch to take it and end the subscription in order. Blocked until the end.
    const sigset_t stops = StopSignals();
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);

    ProviderSession session("watch", line);
    if (!session.StartIndications())
        return ExitFailure;
    Watch watch(session);
    const bool subscribed = watch.Subscribe();
    const int status = subscribed ? watch.Run(limits) : ExitFailure;
    // Runs after a failed Subscribe too, since the filter may already be active by then.
    const bool unsubscribed = watch.Unsubscribe();
    const bool finished = session.Finish();
    // A failed release or finish turns even a successful watch into a failure.
    return unsubscribed && finished ? status : ExitFailure;
}
}
