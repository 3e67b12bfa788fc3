/*
 * Decides from an Accept-Encoding value whether gzip may be sent, and compresses a text in one
 * pass of zlib. The header's value is cut at commas into entries and each entry at its first
 * semicolon into coding and parameters; a q value above 0 accepts. Nothing is kept between calls.
 */
#include "Gzip.h"

#include <zlib.h>

#include <strings.h>

#include <cstdlib>
#include <sstream>

namespace qelsp
{
namespace
{
std::string Trimmed(const std::string& text)
{
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The q value of an entry's parameters ("q=0.5"); 1 when none is given.
double Quality(const std::string& parameters)
{
    std::istringstream list(parameters);
    for (std::string parameter; std::getline(list, parameter, ';');)
    {
        parameter = Trimmed(parameter);
        // A bare "q=" is too short to count and leaves the default of 1; a value that is no number
        // reads as 0, which refuses.
        if (parameter.size() > 2 && (parameter[0] == 'q' || parameter[0] == 'Q') && parameter[1] == '=')
            return std::strtod(parameter.c_str() + 2, nullptr);
    }
    return 1;
}

// windowBits 15 + 16: a gzip header and trailer around the deflate stream.
const int GzipWindowBits = 15 + 16;
const int MemoryLevel = 8;
}

bool Gzip::Accepted(const std::string& acceptEncoding)
{
    // A value naming neither gzip nor "*" ends false. "*;q=0, gzip" gives true, "gzip;q=0, *"
    // false.
    bool accepted = false;
    std::istringstream entries(acceptEncoding);
    for (std::string entry; std::getline(entries, entry, ',');)
    {
        const size_t semicolon = entry.find(';');
        const std::string coding = Trimmed(entry.substr(0, semicolon));
        const std::string parameters = semicolon == std::string::npos ? "" : entry.substr(semicolon + 1);
        // An explicit gzip entry wins over "*", whichever comes first.
        if (strcasecmp(coding.c_str(), "gzip") == 0)
            return Quality(parameters) > 0;
        if (coding == "*")
            accepted = Quality(parameters) > 0;
    }
    return accepted;
}

std::optional<std::string> Gzip::Compress(const std::string& text)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, GzipWindowBits, MemoryLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        return std::nullopt;
    // Z_FINISH in a single call needs room for the whole result. The bound is asked for after
    // deflateInit2, since it depends on the settings made there.
    std::string out(deflateBound(&stream, static_cast<uLong>(text.size())) + 32, '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(&out[0]);
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const size_t written = out.size() - stream.avail_out;
    // Comes before the result is checked, so that zlib's state is freed on failure too.
    deflateEnd(&stream);
    if (result != Z_STREAM_END)
        return std::nullopt;
    out.resize(written);
    return out;
}
}
