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
                           unsigned connections, unsigned timeoutSeconds, MHD_AcceptPolicyCallback accept,
                           void* acceptArgument, const MHD_OptionItem* more)
{
    static const MHD_OptionItem none[] = {{MHD_OPTION_END, 0, nullptr}};
    const unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL |
                           MHD_USE_ITC | MHD_USE_ERROR_LOG;
    return MHD_start_daemon(flags, 0, accept, acceptArgument,
                            answer, answerArgument,
                            MHD_OPTION_EXTERNAL_LOGGER, logger, loggerArgument,
                            MHD_OPTION_NOTIFY_COMPLETED, completed, nullptr,
                            MHD_OPTION_LISTEN_SOCKET, listeningSocket,
                            MHD_OPTION_CONNECTION_LIMIT, connections,
                            MHD_OPTION_CONNECTION_TIMEOUT, timeoutSeconds,
                            MHD_OPTION_THREAD_STACK_SIZE, ConnectionStackSize,
                            MHD_OPTION_ARRAY, more ? more : none,
                            MHD_OPTION_END);
}
}
