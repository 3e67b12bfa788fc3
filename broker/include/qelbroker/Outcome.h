#ifndef QEL_BROKER_OUTCOME_H
#define QEL_BROKER_OUTCOME_H

#include "qelbroker/ResultRecord.h"

#include <cmpidt.h>

#include <string>

namespace qel::broker {

// How one call into a provider ended: the status it returned and what it put into the result.
struct Outcome
{
    CMPIrc rc = CMPI_RC_OK;
    bool hasMessage = false;  // the status carried a message
    std::string message;
    ResultRecord result;

    bool Ok() const { return rc == CMPI_RC_OK; }
};

}  // namespace qel::broker

#endif
