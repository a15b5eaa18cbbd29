#pragma once
// The program's identity on the desktop: "lumetta" for its folders and on the command line,
// "Lumetta" on screen, the desktop entry's id (apppaths::kApplicationId) so that the desktop
// matches windows to the entry, and the application icon from the icon theme (installed) or
// from the bundle (a build tree).

#include <QString>

// Before any application object: the names the folders and the command line use.
void setApplicationNames();
// Once the application object exists and the bundle is known: display name, desktop entry
// and window icon.
void setApplicationIdentity(const QString& bundleDirectory);
