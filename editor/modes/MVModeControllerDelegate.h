#pragma once
// What the editor's mode controller asks of the editor screen: redraws, mode changes,
// the reset question and the help curtains.

#include <QString>

class MVModeControllerDelegate {
public:
    virtual ~MVModeControllerDelegate() = default;

    // The GL view must be redrawn (a look was chosen).
    virtual void mvNeedsToDraw() = 0;
    // The editor mode changed (0..4): the top bar's title and buttons follow.
    virtual void mvModeChanged(unsigned mode) = 0;
    // Ask whether to return to the unedited photo (a long press on the undo toggle).
    virtual void mvModeResetToOriginal() = 0;
    // A help curtain without a video link; an empty text only removes the curtain shown.
    // Icons: 1 brush, 2 tap-hold and drag, 3 tap, 4 pinch.
    virtual void mvModeShowHelpCurtainWithText(const QString& text, unsigned icon) = 0;
    // The same with a "Show me how" link to the help item of that key when it is not 0.
    virtual void mvModeShowHelpCurtainWithText(const QString& text, unsigned icon, unsigned video) = 0;
};
