#pragma once
// What keeps the edit from being stored in the session folder, in the person's words:
// "The disk holding ~/.local/state is full", "~/.local/state/lumetta/session is
// read-only", ... followed by what happens to the edit meanwhile.

#include <QString>

// The folder named as a person knows it: the home folder as "~".
QString homeRelative(const QString& path);
// The sentence for the errno that stopped a write to the session folder.
QString sessionFolderProblem(int error);
// The whole message shown over the editor: the problem and that the edit is kept.
QString sessionFolderMessage(int error);
