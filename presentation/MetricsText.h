#ifndef QELSP_PRESENTATION_METRICSTEXT_H
#define QELSP_PRESENTATION_METRICSTEXT_H

#include "TerminalSnapshot.h"

#include <string>

namespace qelsp
{
// The content type of the text exposition format that RenderMetrics writes.
constexpr const char* MetricsContentType = "text/plain; version=0.0.4; charset=utf-8";

// The snapshot as Prometheus metrics in the text exposition format (docs/metrics.md).
std::string RenderMetrics(const TerminalSnapshot& snapshot);

// A label value as the format requires it between its double quotes: valid UTF-8, with
// backslash, double quote and line feed escaped.
std::string EscapeLabelValue(const std::string& value);

// "voltage", "fan", "temperature".
const char* SensorKindLabel(SensorKind kind);
// "lower_non_critical" and so on.
const char* ThresholdLabel(ThresholdKind kind);
// "SC_DRIVER_OPEN_FAILED" and so on; "SC_UNKNOWN_CODE_<n>" for a value the library does not define.
std::string ServiceCodeLabel(SERVICE_CODE code);
// The handle as eight hexadecimal digits, "00020001".
std::string HandleLabel(unsigned long handle);
}

#endif
