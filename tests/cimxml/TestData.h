/*
 * Reads a named test data file into a string byte for byte: binary mode keeps line ends unchanged,
 * and a file that cannot be opened throws.
 */
#ifndef QEL_TESTS_CIMXML_TESTDATA_H
#define QEL_TESTS_CIMXML_TESTDATA_H

#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

// A file of tests/cimxml/data, whole.
inline std::string ReadData(const std::string& name)
{
    std::ifstream file(std::string(CIMXML_DATA_DIR) + "/" + name, std::ios::binary);
    if (!file)
        throw std::runtime_error("no test data file " + name);
    std::ostringstream content;
    content << file.rdbuf();
    return content.str();
}

#endif
