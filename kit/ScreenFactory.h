#pragma once
// Makes screens by storyboard name and identifier, as the screens' makers registered
// them. An empty identifier names the storyboard's initial screen.

#include <QHash>
#include <QString>
#include <functional>

namespace kit {

class ViewController;

class ScreenFactory {
public:
    using Maker = std::function<ViewController*()>;

    void registerScreen(const QString& storyboard, const QString& identifier, Maker maker);
    // A new screen (the caller owns it), or null when nothing was registered under the names.
    ViewController* instantiate(const QString& identifier, const QString& storyboard) const;
    bool contains(const QString& identifier, const QString& storyboard) const;

private:
    static QString key(const QString& storyboard, const QString& identifier);
    QHash<QString, Maker> makers_;
};

} // namespace kit
