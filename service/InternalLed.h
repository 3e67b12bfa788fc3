#ifndef QEL_INTERNALLED_H
#define QEL_INTERNALLED_H

#include <qelservice/Service.h>

#include <map>

// The cache's record of one LED: its description and whether it is lit.
class CInternalLed
{
public:
    bool m_bOn = false;
    CLedInformation m_Info;
};

using CInternalLedMap = std::map<unsigned short, CInternalLed>;

#endif
