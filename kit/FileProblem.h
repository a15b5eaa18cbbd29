#pragma once
// Why a file could not be written, in the words of the person who asked for it: the folder
// named as they know it ("Pictures/Lumetta", "~/.local/share/lumetta/Documents") and the
// cause, from the system's error number ("Pictures/Lumetta is read-only", "The disk holding
// Pictures/Lumetta is full").
//
// Some faults cannot be made where the tests run (a full disk or a read-only file system
// needs a mount, and root writes through permissions): failWritesUnder() makes every writer
// that asks injectedFault() before it writes under that folder fail with the error number.

#include <QString>

namespace kit {

// A folder as a person reads it: inside the home folder the way from there, with "~/" in
// front when it starts with a hidden folder; elsewhere the whole path.
QString shownFolder(const QString& folder);

// What went wrong writing into folder, as a sentence without its full stop.
QString writeProblem(const QString& folder, int error);

// What is wrong with a folder that must be the person's alone and is not (a link, not a
// folder, another user's, one others can change), as a sentence without its full stop:
// "~/.cache/lumetta/open-in is not a private folder of yours".
QString notPrivateProblem(const QString& folder);

// What a person reads when something made of their edit could not be written: what failed
// ("The photo could not be saved", no full stop), why when known, and that the edit is kept.
QString keptEditFailure(const QString& whatFailed, const QString& why);

// Makes the folder (and its parents) when missing. 0 (also for a folder that is there), or
// the error number why not (ENOTDIR when a file stands where a folder should be).
int makeFolder(const QString& folder);

// Tests only: writes under folder fail with error (0 takes the fault away; an empty folder
// takes every fault away).
void failWritesUnder(const QString& folder, int error);
// The fault made for path (a file or a folder), or 0.
int injectedFault(const QString& path);

} // namespace kit
