// The account entry, read with getpwuid_r.
#include "Foundation/UserAccount.hpp"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace Foundation::UserAccount {

namespace {

// One field of the logged-in account's entry, as `field` reads it; empty when the account has none.
template <typename Field> QString accountField(Field field)
{
    struct passwd entry
    {
    };
    struct passwd *result = nullptr;
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || result == nullptr)
        return {};
    const char *value = field(*result);
    return value ? QString::fromUtf8(value) : QString();
}

} // namespace

QString gecos()
{
    return accountField([](const passwd &entry) { return entry.pw_gecos; });
}

QString loginName()
{
    return accountField([](const passwd &entry) { return entry.pw_name; });
}

} // namespace Foundation::UserAccount
