#pragma once
// Loads the program's web module (the one part that links the web engine) when a web page
// is first needed: from the program's own folder (a build tree), else from
// <program's folder>/../lib/lumetta/modules (an installed program).

#include <QString>
#include <QStringList>

class WebPageMaker;

namespace webpagemodule {

// The module's file name.
QString fileName();
// The folders looked in, in order.
QStringList defaultFolders();

struct Loaded {
    WebPageMaker* maker = nullptr;   // owned by the loaded module; null on failure
    QString error;                   // on failure: the folders tried and the loader's words
};
// The module from the first of `folders` that holds one; a module once loaded stays loaded.
Loaded load(const QStringList& folders);
// The module from the default folders, loaded on the first call and kept.
const Loaded& shared();
// Whether the web engine's libraries are mapped into this process now.
bool engineMapped();

} // namespace webpagemodule
