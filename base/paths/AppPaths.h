#pragma once
// Where the program keeps things, in one place: its identity on the desktop, the one folder
// name it uses under each of the user's base folders, the application bundle, and the
// LUMETTA_* configuration variables. Plain C++ (no Qt): the engine's platform uses it too.
//
//   config    $XDG_CONFIG_HOME/lumetta   (~/.config/lumetta)        lumetta.conf (settings), cloud tokens
//   data      $XDG_DATA_HOME/lumetta     (~/.local/share/lumetta)   Documents/ (layered documents)
//   state     $XDG_STATE_HOME/lumetta    (~/.local/state/lumetta)   session/ (the stored edit), crashes/
//   cache     $XDG_CACHE_HOME/lumetta    (~/.cache/lumetta)         imagecache/, run/ (see runtimeDirectory), shaders/
//   runtime   $XDG_RUNTIME_DIR/lumetta                              the running instance's socket
//
// A base variable that is unset or not an absolute path falls back to its default under
// $HOME, as the XDG base directory rules say ($HOME itself, when unset, is the user's home
// in the password database).

#include <string>
#include <vector>

namespace apppaths {

// The program's folder name under every base folder, and its name on the desktop: the
// desktop entry, the icon and the metainfo are all named after kApplicationId.
constexpr const char* kFolderName = "lumetta";
constexpr const char* kApplicationId = "org.lumetta.Lumetta";

// The value of a LUMETTA_* configuration variable (empty when unset). Every one the program
// reads is read through here:
//   LUMETTA_BUNDLE_DIR   the bundle (a folder holding assets/)
//   LUMETTA_TEMP_DIR     the session folder (the stored edit, the original photo's pixels)
//   LUMETTA_PICTURES_DIR the photo library's folder
//   LUMETTA_DEMO_URL     the demo pictures' service
//   LUMETTA_TABLET, LUMETTA_WATERMARK   the tablet layout, the trial watermark ("1": on)
//   LUMETTA_CLOUD_DRIVE, LUMETTA_DROPBOX_*, LUMETTA_CC_*   the export destinations
//   LUMETTA_TEST_HOLD_STORE   tests only: a file that, while it is there, holds each store of
//                        the session between writing its new file and renaming it
std::string setting(const char* name);

std::string configDirectory();
std::string dataDirectory();
std::string stateDirectory();
std::string cacheDirectory();
// Where the running program is found by a later start (its single-instance socket):
// $XDG_RUNTIME_DIR/lumetta when $XDG_RUNTIME_DIR is an absolute path to a folder of this
// user's that no one else can write to, as the login system makes it; else <cache>/run, in
// the user's own home, never a name in a shared folder such as /tmp that another user could
// take first. Only the path: the caller makes it with privatefiles::PrivateDirectory.
std::string runtimeDirectory();

// The settings file (the user defaults): <config>/lumetta.conf.
std::string settingsFile();
// Where layered documents are written: <data>/Documents.
std::string documentsDirectory();
// Where the stored edit and the original photo's pixels are kept: LUMETTA_TEMP_DIR, else
// <state>/session, so that an edit survives logout and reboot.
std::string sessionDirectory();

// The application bundle (the folder that holds assets/): LUMETTA_BUNDLE_DIR, else the
// executable's folder (a build tree), else <executable's folder>/../share/lumetta (an
// installed program). Empty when none holds assets/; the folders looked at are added to
// *tried when it is given.
std::string findBundle(const std::string& executableDirectory, std::vector<std::string>* tried = nullptr);

// The bundle that bundle paths ("assets/...") are read from: the one set by the program at
// start, else the one findBundle() finds for this executable (looked for once). Empty when
// there is none. Setting an empty one makes it looked for again.
std::string bundleDirectory();
void setBundleDirectory(const std::string& dir);
// A bundle path ("assets/...") made absolute in bundleDirectory(); any other path, and every
// path while there is no bundle, as it is. The program never changes its working directory:
// a relative path the person gives still means where they started it.
std::string inBundle(const std::string& path);

} // namespace apppaths
