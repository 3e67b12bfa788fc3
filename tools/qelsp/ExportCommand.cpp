/*
 * Writes the terminal's metrics to a text file, once or at a fixed interval. RunExport checks the
 * options before it creates anything, then sets up the stop queue, the signal watcher and the
 * collector, in that order, and calls WriteRound for each round. The wait on the stop queue serves
 * both as the pause between rounds and as the way a signal ends the loop. lastCode carries the
 * result of the latest start attempt from one round to the next.
 */
#include "Commands.h"

#include "Collector.h"
#include "CommandLine.h"
#include "ExitStatus.h"
#include "MetricsText.h"
#include "ServiceCodes.h"
#include "SignalWatcher.h"
#include "StateChangeQueue.h"
#include "TerminalIdentity.h"
#include "TextfileWriter.h"

#include <algorithm>
#include <chrono>
#include <iostream>

namespace qelsp
{
namespace
{
const char* const Help = R"(Usage: qelsp export --textfile PATH [--interval S]

Writes the terminal's metrics, the same as qelsp-exporter serves at /metrics, to PATH for
node_exporter's textfile collector: name the file *.prom in the collector's directory
(--collector.textfile.directory). The file is replaced in one step (a temporary file in the
same directory, then renamed), so the collector never reads half of it.

  --textfile PATH  the file to write, named *.prom
  --interval S     write again every S seconds (fractions allowed) until interrupted
                   (Ctrl-C, SIGINT or SIGTERM); while the service library does not start,
                   each round tries again. Without it: write once and exit.
  --help           this text

Only one process may read /dev/qelsvcp: do not run this beside qelsp-exporter or the CIM
provider.

Exit status: 0 when the file was written with the library started (or, with --interval, when
a signal ended the loop); 1 when the file cannot be written, or (without --interval) the
library did not start: the file then holds the failure; 2 usage error.
)";

// One round: start the library if it is not yet, take a snapshot, write it.
bool WriteRound(Collector& collector, const std::string& path, SERVICE_CODE& lastCode)
{
    const SERVICE_CODE code = collector.Start();
    // The same failure in successive rounds is reported once. A different code is reported, and so
    // is the old one if it returns after a successful start.
    if (code != SC_OK && code != lastCode)
        ReportServiceFailure("export", "cannot start the service library", code);
    lastCode = code;
    std::string error;
    // Written even when the start failed, so the file shows the failure. The return value speaks
    // only for the file; the start result is left in lastCode.
    if (!WriteFileAtomically(path, RenderMetrics(collector.Snapshot()), error))
    {
        std::cerr << "qelsp export: " << error << "\n";
        return false;
    }
    return true;
}
}

int RunExport(const std::vector<std::string>& args)
{
    const CommandLine line(args, {{"--textfile", true}, {"--interval", true}});
    if (line.Has("--help"))
    {
        std::cout << Help;
        return ExitSuccess;
    }
    const std::optional<std::string> path = line.Value("--textfile");
    if (!path || path->empty())
        throw UsageError("--textfile PATH is required");
    // Refused before the first round: a file the collector never reads would look written.
    if (const std::string problem = TextfilePathProblem(*path); !problem.empty())
        throw UsageError("--textfile: " + problem);
    const std::optional<double> interval = line.Seconds("--interval");

    // Before the library starts its polling thread, so that the signals reach the watcher alone.
    StateChangeQueue stop;
    // Declared after the queue, so the queue is destroyed later and outlives the watcher.
    SignalWatcher signals(stop);
    Collector collector(QELSP_VERSION, BiosVersionPath);
    SERVICE_CODE lastCode = SC_OK;
    // WriteRound runs first and sets lastCode, which the right side of the && then tests.
    if (!interval)
        return WriteRound(collector, *path, lastCode) && lastCode == SC_OK ? ExitSuccess : ExitFailure;

    const auto period = std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(*interval));
    // Rounds are timed from start to start: with a 10 s interval, a round of 2 s is followed by a
    // wait of 8 s.
    auto next = std::chrono::steady_clock::now();
    for (;;)
    {
        // A file that cannot be written ends the loop, whereas a failed library start is tried
        // again next round.
        if (!WriteRound(collector, *path, lastCode))
            return ExitFailure;
        // A round that overran its period is not made up for by rounds in a row.
        next = std::max(next + period, std::chrono::steady_clock::now());
        StateChange ignored;
        if (stop.Wait(next, ignored) == StateChangeQueue::Result::Stopped)
            return ExitSuccess;
    }
}
}
