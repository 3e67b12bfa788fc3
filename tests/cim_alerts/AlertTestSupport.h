#ifndef QEL_TESTS_CIM_ALERTS_ALERTTESTSUPPORT_H
#define QEL_TESTS_CIM_ALERTS_ALERTTESTSUPPORT_H

#include "support/WaitFor.h"

#include "CimInstance.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

// The body (a recorded export request) with the VALUE of one property replaced.
inline std::string WithValue(std::string body, const std::string& property, const std::string& value)
{
    const size_t name = body.find("NAME=\"" + property + "\"");
    const size_t open = body.find("<VALUE>", name);
    const size_t close = body.find("</VALUE>", open);
    if (name == std::string::npos || open == std::string::npos || close == std::string::npos)
        throw std::runtime_error("no value of " + property + " in the body");
    return body.replace(open + 7, close - open - 7, value);
}

// The time as a CIM datetime in UTC.
inline std::string CimTime(std::chrono::system_clock::time_point time)
{
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm utc{};
    gmtime_r(&seconds, &utc);
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d.%06ld+000", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                  static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(time.time_since_epoch()).count() % 1000000));
    return text;
}

// A recorded body as if the object manager had just sent it.
inline std::string Fresh(const std::string& body, std::chrono::system_clock::duration age = {})
{
    return WithValue(body, "IndicationTime", CimTime(std::chrono::system_clock::now() - age));
}

// An export request of the body to the path, as both object managers post one.
inline std::string ExportRequest(const std::string& path, const std::string& body)
{
    return "POST " + path + " HTTP/1.1\r\nHost: localhost\r\nContent-Type: application/xml; charset=\"utf-8\"\r\n"
           "CIMExport: MethodRequest\r\nCIMExportMethod: ExportIndication\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n\r\n" + body;
}

// Lines logged from any thread.
class Lines
{
public:
    std::function<void(const std::string&)> Sink()
    {
        return [this](const std::string& line) {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Lines.push_back(line);
        };
    }
    std::vector<std::string> All() const
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Lines;
    }
    size_t Count(const std::string& text) const
    {
        size_t count = 0;
        for (const std::string& line : All())
            count += line.find(text) != std::string::npos;
        return count;
    }
    std::string Joined() const
    {
        std::string joined;
        for (const std::string& line : All())
            joined += line + "\n";
        return joined;
    }

private:
    mutable std::mutex m_Lock; // guards m_Lines
    std::vector<std::string> m_Lines;
};

// The alerts handed on, from any listener thread.
class Alerts
{
public:
    std::function<void(const qelsp::cimxml::CimInstance&)> Sink()
    {
        return [this](const qelsp::cimxml::CimInstance& alert) {
            std::lock_guard<std::mutex> lock(m_Lock);
            m_Alerts.push_back(alert);
        };
    }
    std::vector<qelsp::cimxml::CimInstance> All() const
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_Alerts;
    }

private:
    mutable std::mutex m_Lock; // guards m_Alerts
    std::vector<qelsp::cimxml::CimInstance> m_Alerts;
};

#endif
