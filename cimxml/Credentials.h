#ifndef QELSP_CIMXML_CREDENTIALS_H
#define QELSP_CIMXML_CREDENTIALS_H

#include <optional>
#include <string>

namespace qelsp::cimxml
{
// A user name and password for HTTP authentication, read from a file (never taken from a command
// line, where any user could read them), and wiped from memory when dropped. Nothing here ever
// writes the password anywhere, messages included.
class Credentials
{
public:
    // The file's first line is "user:password"; the password may itself contain colons. The file
    // must be a regular file, not reached through a symbolic link, owned by root or by this
    // process's user, with no permission for its group or others. nullopt with the reason in
    // error otherwise.
    static std::optional<Credentials> Read(const std::string& path, std::string& error);

    Credentials(const Credentials& other) = default;
    Credentials& operator=(const Credentials&) = delete;
    ~Credentials();

    const std::string& User() const { return m_User; }
    const std::string& Password() const { return m_Password; }

private:
    Credentials(std::string user, std::string password) : m_User(std::move(user)), m_Password(std::move(password)) {}

    std::string m_User;
    std::string m_Password;
};
}

#endif
