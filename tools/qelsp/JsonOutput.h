#ifndef QELSP_JSONOUTPUT_H
#define QELSP_JSONOUTPUT_H

#include <nlohmann/json.hpp>

#include <string>

namespace qelsp
{
// Serialised JSON. Firmware strings need not be valid UTF-8: bad bytes become U+FFFD instead of
// aborting the output. indent -1 gives one line.
std::string JsonText(const nlohmann::json& value, int indent);
}

#endif
