#pragma once
// The photo browser's prompts and messages, each with its one rule:
//
// - RatePrompt: the rate prompt, shown when the rate counters say it is due and neither it
//   nor the upload message is up; "Rate" opens the store page, "Maybe later" postpones.
//   Leaving the screen takes it away without an answer.
// - ResumePrompt: "Continue editing last photo?" while the stored session holds an edit (one
//   at a time); "Continue" resumes it, "Cancel" leaves it.
// - ExportCompleteMessage: "PSD uploaded to %@" once an export reached an online service
//   (the notification "exportComplete", which may come from any thread), with the name the
//   destination stored the document under when it chose one; "PSD saved to <folder>" when
//   it was written into a folder of this computer (the notification's "exportFolder"). It
//   takes the rate prompt away first.

#include "NotificationCenter.h"

#include <QPointer>
#include <QString>
#include <functional>

namespace kit {
class View;
}

class RatePrompt {
public:
    static constexpr int kTag = 1500;
    // Where "Rate" takes the person.
    static constexpr const char* kRatePageUrl = "https://lumetta.app/rate";

    // Over the screen, when due and no prompt of that screen (this or blockingTag) is up.
    static void showIfDue(kit::View* screen, int blockingTag);
    static void dismiss(kit::View* screen);
};

class ResumePrompt {
public:
    static constexpr int kTag = 2200;

    // Over the screen when the stored session holds an edit (a photo that was only opened is
    // stored too, but not offered) and the offer is not up already. False when there is no
    // edit to offer.
    static bool showIfStored(kit::View* screen, std::function<void()> resume, std::function<void()> cancel);
    // Takes the offer away without an answer.
    static void dismiss(kit::View* screen);
};

// - ReplaceStoredEditPrompt: opening another photo while the stored session holds an edit
//   would put the new photo in its place: "Open other.jpg?", naming the photo whose edit
//   would be lost; "Open" opens it, "Cancel" keeps the edit (and the photo is not opened).
class ReplaceStoredEditPrompt {
public:
    static constexpr int kTag = 2300;

    // Over the screen when the stored session holds an edit; false (nothing shown) when
    // there is none and the photo may open at once. photo: what would open ("other.jpg").
    static bool showIfStored(kit::View* screen, const QString& photo, std::function<void()> open,
                             std::function<void()> cancel);
    // The name of the photo whose edit is stored, or empty when it is not known.
    static QString storedPhotoName();
};

class ExportCompleteMessage {
public:
    static constexpr int kTag = 2000;

    // Observes "exportComplete" while this object lives and shows the message over the
    // screen (nothing once the screen is gone).
    explicit ExportCompleteMessage(kit::View* screen);
    static void show(kit::View* screen, const QString& exportTarget, const QString& storedName = QString(),
                     const QString& savedFolder = QString());

private:
    kit::ScopedObserver observer_;
};
