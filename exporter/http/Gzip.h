#ifndef QELSP_EXPORTER_GZIP_H
#define QELSP_EXPORTER_GZIP_H

#include <optional>
#include <string>

namespace qelsp
{
// gzip of a reply (zlib), for the scrapers that ask for it: Prometheus sends
// "Accept-Encoding: gzip" with every scrape.
class Gzip
{
public:
    // Whether an Accept-Encoding header's value takes gzip: listed (or "*"), and not with q=0.
    static bool Accepted(const std::string& acceptEncoding);
    // The text compressed as one gzip member; none when zlib fails.
    static std::optional<std::string> Compress(const std::string& text);
};
}

#endif
