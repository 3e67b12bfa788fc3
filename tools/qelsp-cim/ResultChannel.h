#ifndef QELSP_CIM_RESULTCHANNEL_H
#define QELSP_CIM_RESULTCHANNEL_H

#include <string>

namespace qelsp::cim
{
// Keeps standard output for the command's results. The provider and its logging facility write
// their own diagnostic lines to standard output, as an object manager's provider may; for the
// channel's lifetime descriptor 1 leads to standard error instead, and the results go to the
// original standard output through a descriptor of their own.
class ResultChannel
{
public:
    ResultChannel();
    // Flushes what the provider left buffered (to standard error), then restores descriptor 1.
    ~ResultChannel();
    ResultChannel(const ResultChannel&) = delete;
    ResultChannel& operator=(const ResultChannel&) = delete;

    // Written at once, so a reader of a pipe sees each result as it comes.
    void Write(const std::string& text);

private:
    int m_Results;  // the original standard output
};
}

#endif
