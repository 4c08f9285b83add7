#pragma once
// Every test binary runs with settings and files below one temporary folder, so no test
// touches the real user's settings. TestHome() is that folder.

#include <QString>

namespace mervalo::test {

// Sets up the temporary home (idempotent); the test mains call it before any test runs.
void InitTestEnvironment();
QString TestHome();
// A fresh, empty folder below the test home.
QString FreshDir(const QString &name);
// Empties both settings scopes.
void ClearSettings();

}  // namespace mervalo::test
