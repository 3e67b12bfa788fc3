#ifndef QELSP_EXPORTER_BASICAUTH_H
#define QELSP_EXPORTER_BASICAUTH_H

#include <string>
#include <utility>
#include <vector>

namespace qelsp
{
// The users of HTTP basic authentication and their bcrypt hashes, checked with the system's
// crypt library (libxcrypt), the hash it computes compared in constant time (nettle). An unknown
// user costs one bcrypt as a known one does, so the time does not tell which names exist.
class BasicAuth
{
public:
    explicit BasicAuth(std::vector<std::pair<std::string, std::string>> users);

    // No users: every request is let in.
    bool Required() const { return !m_Users.empty(); }
    // Whether the name and password are those of a user. Safe on several threads at once.
    bool Admits(const std::string& user, const std::string& password) const;

private:
    std::vector<std::pair<std::string, std::string>> m_Users;  // set once, read only
};
}

#endif
