#ifndef QELSP_PRESENTATION_TEXTFILEWRITER_H
#define QELSP_PRESENTATION_TEXTFILEWRITER_H

#include <string>

namespace qelsp
{
// Replaces the file at path with the text in one step: the text goes to a temporary file in the
// same directory, which is then renamed over it, so that a reader (node_exporter's textfile
// collector) sees the old text or the new, never a part. The file is made mode 0644, readable
// by the collector's user. False with the reason in error.
bool WriteFileAtomically(const std::string& path, const std::string& text, std::string& error);

// Why node_exporter's textfile collector would never read a file written at path, or empty when
// it would: the path names a directory, or the name does not end in .prom (the collector reads
// only *.prom files of its directory).
std::string TextfilePathProblem(const std::string& path);
}

#endif
