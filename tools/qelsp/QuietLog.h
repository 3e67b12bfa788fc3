#ifndef QELSP_QUIETLOG_H
#define QELSP_QUIETLOG_H

namespace qelsp
{
// Creates the library's log handler now, with standard output and standard error pointed at
// /dev/null: its start-up chatter would otherwise land in the command's output (and break JSON).
// The handler then logs to its file as /etc/ulmo-sp/log.conf says.
void StartLogQuietly();
}

#endif
