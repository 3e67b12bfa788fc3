#ifndef QELSP_PRESENTATION_STATUSPAGE_H
#define QELSP_PRESENTATION_STATUSPAGE_H

#include "TerminalSnapshot.h"

#include <string>

namespace qelsp
{
// The status page served at "/": one self-contained HTML document (CSS inline, no script, nothing
// fetched from elsewhere) that a technician reads on a phone at the till.
class StatusPage
{
public:
    // telemetryPath is where the metrics are served (e.g. "/metrics"); the page links to it.
    static std::string Render(const TerminalSnapshot& snapshot, const std::string& telemetryPath);
};
}

#endif
