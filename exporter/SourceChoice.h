#ifndef QELSP_EXPORTER_SOURCECHOICE_H
#define QELSP_EXPORTER_SOURCECHOICE_H

#include <string>
#include <vector>

namespace qelsp
{
// What --source auto reads: the object manager when the provider (libqelsvcprov) is registered
// with one that is installed, since that object manager then holds the device; the device
// otherwise. Registered means: with SFCB, a provider of location "qelsvcprov" in a provider
// registration file (what sfcbrepos builds from the staged registration); with OpenPegasus, a
// provider module instance naming qelsvcprov that its repository has not deleted.
struct SourceChoice
{
    bool cim = false;
    std::string reason;  // for the start-up log

    static SourceChoice Auto(const std::vector<std::string>& sfcbRegistrations,
                             const std::vector<std::string>& pegasusRepositories);
};
}

#endif
