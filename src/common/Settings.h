#pragma once
// Settings of the program, the Linux home of what lives under "SOFTWARE\Mervalo_Soft":
// system scope (the local-machine key, read-only for us: "lang") and user scope (window
// placement, server paths, check boxes). Tests point both scopes at a temporary folder.

#include <QSettings>
#include <QString>

namespace mervalo::Settings {

inline constexpr const char *kOrganisation = "Mervalo_Soft";

// A fresh accessor for each use; QSettings is cheap and not shared across threads.
QSettings user();
QSettings system();

// Redirects both scopes to files below dir (for tests and for portable runs).
void RedirectTo(const QString &dir);

}  // namespace mervalo::Settings
