#pragma once
// One item of the editor's help: a tool's title, description, tutorial video, still
// picture, icon and help key. editorHelpObjectArray lists the 21 items and the help screen
// shows them as cards; the mode controller asks hasItem whether a help curtain gets a
// "Show me how" link.

#include <QImage>
#include <QList>
#include <QString>

class EditorHelpObject {
public:
    EditorHelpObject(const QString& description, const QString& videoPath, const QImage& icon, int helpIndex);

    // The 21 items, made afresh on every call, titles and descriptions localised.
    static QList<EditorHelpObject> editorHelpObjectArray();
    // The item with this help key, or null.
    static const EditorHelpObject* find(const QList<EditorHelpObject>& items, int helpIndex);
    // Whether one of the items has this help key; reads no file.
    static bool hasItem(int helpIndex);

    QString helpTitle() const { return helpTitle_; }
    void setHelpTitle(const QString& title) { helpTitle_ = title; }
    QString helpDescription() const { return helpDescription_; }
    // The video's file path in the bundle; empty when the file is missing.
    QString helpVideoPath() const { return helpVideoPath_; }
    // The video's still picture; empty when missing.
    QString helpThumbPathString() const { return helpThumbPathString_; }
    void setHelpThumbPathString(const QString& path);
    QImage helpIcon() const { return helpIcon_; }
    int helpIndex() const { return helpIndex_; }

private:
    QString helpTitle_;
    QString helpDescription_;
    QString helpVideoPath_;
    QString helpThumbPathString_;
    QImage helpIcon_;
    int helpIndex_ = 0;
};
