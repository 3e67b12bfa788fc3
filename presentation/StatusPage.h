#ifndef QELSP_PRESENTATION_STATUSPAGE_H
#define QELSP_PRESENTATION_STATUSPAGE_H

#include "TerminalSnapshot.h"

#include <map>
#include <string>

namespace qelsp
{
// The status page served at "/": one self-contained HTML document (CSS inline, no script, nothing
// fetched from elsewhere) that a technician reads on a phone at the till.
class StatusPage
{
public:
    // The query of the request for the page: "refresh" (seconds) makes the page reload itself.
    using Query = std::map<std::string, std::string>;
    // The shortest and longest reload intervals taken; a value outside is brought within.
    static const unsigned ShortestRefresh = 10;
    static const unsigned LongestRefresh = 3600;

    // telemetryPath is where the metrics are served (e.g. "/metrics"); the page links to it.
    // Times show in this process's local time zone (TZ, else /etc/localtime) beside UTC.
    static std::string Render(const TerminalSnapshot& snapshot, const std::string& telemetryPath,
                              const Query& query = {});
};
}

#endif
