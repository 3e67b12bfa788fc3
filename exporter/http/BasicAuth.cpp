#include "BasicAuth.h"

#include <crypt.h>
#include <nettle/memops.h>

#include <memory>

namespace qelsp
{
namespace
{
// A bcrypt hash of a random password no one knows, of the usual cost, to spend the same time
// on a user who does not exist.
const char* const UnknownUserHash = "$2b$10$qRYG03mP0YuXad9zxBwWSOZ1QKurJSnk6wFYkId3oMGkj/AQ5bOOy";

bool Matches(const std::string& password, const std::string& hash)
{
    // crypt reads up to the first NUL: a password with one would be taken for its beginning.
    const bool whole = password.find('\0') == std::string::npos;
    // Large (some 32 KiB): on the heap rather than a connection thread's small stack.
    const auto data = std::make_unique<crypt_data>();
    const char* const computed = crypt_rn(password.c_str(), hash.c_str(), data.get(), sizeof(crypt_data));
    return whole && computed != nullptr && std::char_traits<char>::length(computed) == hash.size() &&
           memeql_sec(computed, hash.data(), hash.size()) != 0;
}
}

BasicAuth::BasicAuth(std::vector<std::pair<std::string, std::string>> users) : m_Users(std::move(users))
{
}

bool BasicAuth::Admits(const std::string& user, const std::string& password) const
{
    for (const auto& [name, hash] : m_Users)
        if (name == user)
            return Matches(password, hash);
    Matches(password, UnknownUserHash);
    return false;
}
}
