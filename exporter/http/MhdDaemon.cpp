#include "MhdDaemon.h"

#include <cstddef>

namespace qelsp
{
namespace
{
// Threads of connections wait for their client, format text or parse a small body: a small
// stack will do.
const size_t ConnectionStackSize = 256 * 1024;
}

MHD_Daemon* StartMhdDaemon(int listeningSocket, MHD_AccessHandlerCallback answer, void* answerArgument,
                           MHD_LogCallback logger, void* loggerArgument, MHD_RequestCompletedCallback completed,
                           unsigned connections, unsigned timeoutSeconds, const MhdExtras& extras)
{
    const unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL |
                           MHD_USE_ITC | MHD_USE_ERROR_LOG;
    return MHD_start_daemon(flags, 0, nullptr, nullptr,
                            answer, answerArgument,
                            MHD_OPTION_EXTERNAL_LOGGER, logger, loggerArgument,
                            MHD_OPTION_NOTIFY_COMPLETED, completed, extras.completedArgument,
                            MHD_OPTION_NOTIFY_CONNECTION, extras.notifyConnection, extras.notifyArgument,
                            MHD_OPTION_LISTEN_SOCKET, listeningSocket,
                            MHD_OPTION_CONNECTION_LIMIT, connections,
                            MHD_OPTION_PER_IP_CONNECTION_LIMIT, extras.connectionsPerAddress,
                            MHD_OPTION_STRICT_FOR_CLIENT, extras.strict ? 1 : 0,
                            MHD_OPTION_CONNECTION_TIMEOUT, timeoutSeconds,
                            MHD_OPTION_THREAD_STACK_SIZE, ConnectionStackSize,
                            MHD_OPTION_END);
}
}
