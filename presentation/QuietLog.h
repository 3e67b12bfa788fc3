#ifndef QELSP_PRESENTATION_QUIETLOG_H
#define QELSP_PRESENTATION_QUIETLOG_H

namespace qelsp
{
// Creates the library's log handler now, with standard output and standard error pointed at
// /dev/null: its start-up chatter ("Logger created", "readsize=0") would otherwise land in a
// command's output (and break JSON) or a daemon's journal. Call it before any thread starts. The
// handler then logs where the log configuration says, to standard error with IsConsole=1.
void StartLogQuietly();
}

#endif
