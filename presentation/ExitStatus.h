#ifndef QELSP_PRESENTATION_EXITSTATUS_H
#define QELSP_PRESENTATION_EXITSTATUS_H

namespace qelsp
{
// What every command returns to the shell.
enum ExitStatus
{
    ExitSuccess = 0,
    ExitFailure = 1,
    ExitUsage = 2
};
}

#endif
