#ifndef QELSP_PRESENTATION_STOPSIGNALS_H
#define QELSP_PRESENTATION_STOPSIGNALS_H

#include <signal.h>

namespace qelsp
{
// The signals that ask a long-running command to end in order: SIGINT (Ctrl-C) and SIGTERM.
sigset_t StopSignals();
}

#endif
