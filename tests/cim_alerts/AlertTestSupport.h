#ifndef QEL_TESTS_CIM_ALERTS_ALERTTESTSUPPORT_H
#define QEL_TESTS_CIM_ALERTS_ALERTTESTSUPPORT_H

#include "support/WaitFor.h"

#include "CimInstance.h"

#include <functional>
#include <mutex>
#include <string>
#include <vector>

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
