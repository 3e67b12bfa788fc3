#ifndef QELSP_CIMXML_CIMRESULT_H
#define QELSP_CIMXML_CIMRESULT_H

#include "CimFailure.h"
#include "CimInstance.h"
#include "CimInstancePath.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qelsp::cimxml
{
// The answer to one intrinsic method call: what it returned, or why it gave no answer.
struct CimResult
{
    std::optional<CimFailure> failure;
    std::vector<CimInstance> instances;         // EnumerateInstances (with paths), GetInstance
    std::vector<CimInstancePath> instanceNames; // CreateInstance (the new instance's name)

    bool Ok() const { return !failure; }

    static CimResult Failed(CimFailure::Kind kind, long code, std::string text)
    {
        CimResult result;
        result.failure = CimFailure{kind, code, std::move(text)};
        return result;
    }
};
}

#endif
