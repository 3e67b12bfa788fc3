/*
 * Builds a signal set only; it changes no mask or handler.
 */
#include "StopSignals.h"

namespace qelsp
{
sigset_t StopSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}
}
