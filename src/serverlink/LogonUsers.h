#pragma once
// The user name last logged on with, per server path, in the user settings' group
// "LogonUser" (the path percent-encoded as the key). The password is never stored.

#include <QString>

namespace mervalo {

class TLogonUsers {
public:
    // Empty when none was remembered for the path.
    static QString For(const QString &path);
    // An empty user name forgets the path's entry.
    static void Remember(const QString &path, const QString &user);
};

}  // namespace mervalo
