// Key presses to actions.
#include "CorvickCore/Presenters/KeyMap.hpp"

namespace Corvick {

namespace {

using Kind = KeyMap::Action::Kind;
using Action = KeyMap::Action;

constexpr qint64 chordWindowMs = 1500;
const QString returnKey = QStringLiteral("\r");
const QString escapeKey = QStringLiteral("\x1b");

std::optional<Action> singleKey(const QString &key)
{
    if (key == QLatin1String("j"))
        return Action::move(1);
    if (key == QLatin1String("k"))
        return Action::move(-1);
    if (key == returnKey)
        return Action::of(Kind::primary);
    if (key == QLatin1String("a"))
        return Action::of(Kind::approve);
    if (key == QLatin1String("e"))
        return Action::of(Kind::edit);
    if (key == QLatin1String("r"))
        return Action::of(Kind::reject);
    if (key == QLatin1String("s"))
        return Action::of(Kind::snooze);
    if (key == QLatin1String("d"))
        return Action::of(Kind::done);
    return std::nullopt;
}

} // namespace

std::optional<Action> KeyMap::press(const QString &key, bool command, bool editing, bool repeating,
                                    const QDateTime &now)
{
    if (command) {
        if (repeating)
            return std::nullopt;
        if (key == QLatin1String("["))
            return Action::of(Kind::back);
        if (key == QLatin1String("l"))
            return Action::of(Kind::chat);
        if (key == QLatin1String("k"))
            return Action::of(Kind::palette);
        return std::nullopt;
    }
    if (key == escapeKey && !editing)
        return Action::of(Kind::back);
    // Only the two movement keys repeat.
    if (repeating && key != QLatin1String("j") && key != QLatin1String("k"))
        return std::nullopt;
    if (editing) {
        chordAt.reset();
        return std::nullopt;
    }
    if (chordAt && chordAt->msecsTo(now) < chordWindowMs) {
        chordAt.reset();
        if (key == QLatin1String("g"))
            return Action::of(Kind::guide);
        if (key == QLatin1String("t"))
            return Action::navigate(QStringLiteral("Today"));
        if (key == QLatin1String("p"))
            return Action::navigate(QStringLiteral("People"));
        if (key == QLatin1String("r"))
            return Action::navigate(QStringLiteral("Routines"));
        // Any other key drops the chord and counts as a single key.
        return singleKey(key);
    }
    if (key == QLatin1String("g")) {
        chordAt = now;
        return std::nullopt;
    }
    return singleKey(key);
}

} // namespace Corvick
