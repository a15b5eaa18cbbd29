/*
 * Keeps makers in a hash keyed by storyboard and identifier joined with a newline; instantiate
 * runs the matching maker for a new screen.
 */
#include "kit/ScreenFactory.h"

namespace kit {

QString ScreenFactory::key(const QString& storyboard, const QString& identifier)
{
    return storyboard + QLatin1Char('\n') + identifier;
}

void ScreenFactory::registerScreen(const QString& storyboard, const QString& identifier, Maker maker)
{
    // Registering the same pair again replaces the earlier maker.
    makers_.insert(key(storyboard, identifier), std::move(maker));
}

ViewController* ScreenFactory::instantiate(const QString& identifier, const QString& storyboard) const
{
    const auto it = makers_.constFind(key(storyboard, identifier));
    // Each call runs the maker anew; unknown pairs give null.
    return it == makers_.constEnd() ? nullptr : (*it)();
}

bool ScreenFactory::contains(const QString& identifier, const QString& storyboard) const
{
    return makers_.contains(key(storyboard, identifier));
}

} // namespace kit
