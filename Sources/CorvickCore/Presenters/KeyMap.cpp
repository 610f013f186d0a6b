// Key presses to actions.
#include "CorvickCore/Presenters/KeyMap.hpp"

namespace Corvick {

namespace {

using KeyActionKind = KeyMap::Action::Kind;
using Action = KeyMap::Action;

// The limit is exclusive: a second key 1499 ms after "g" completes the chord, one at 1500 ms is
// read as a single key.
constexpr qint64 chordWindowMs = 1500;
const QString returnKey = QStringLiteral("\r");
const QString escapeKey = QStringLiteral("\x1b");

// Holds no state, so `press` can use it both when no chord is waiting and when a chord's second
// key matches none of its targets.
std::optional<Action> singleKey(const QString &key)
{
    if (key == QLatin1String("j"))
        return Action::move(1);
    if (key == QLatin1String("k"))
        return Action::move(-1);
    if (key == returnKey)
        return Action::of(KeyActionKind::primary);
    if (key == QLatin1String("a"))
        return Action::of(KeyActionKind::approve);
    if (key == QLatin1String("e"))
        return Action::of(KeyActionKind::edit);
    if (key == QLatin1String("r"))
        return Action::of(KeyActionKind::reject);
    if (key == QLatin1String("s"))
        return Action::of(KeyActionKind::snooze);
    if (key == QLatin1String("d"))
        return Action::of(KeyActionKind::done);
    return std::nullopt;
}

} // namespace

std::optional<Action> KeyMap::press(const QString &key, bool command, bool editing, bool repeating,
                                    const QDateTime &now)
{
    // Command keys are settled first, so they work while a text field has the keyboard and "k"
    // here means the palette, not a move. This branch leaves `chordAt` alone: "g", Command-L, then
    // "t" inside the window still goes to Today.
    if (command) {
        if (repeating)
            return std::nullopt;
        if (key == QLatin1String("["))
            return Action::of(KeyActionKind::back);
        if (key == QLatin1String("l"))
            return Action::of(KeyActionKind::chat);
        if (key == QLatin1String("k"))
            return Action::of(KeyActionKind::palette);
        return std::nullopt;
    }
    // Tested before the repeat filter, so a held Escape keeps giving back. While editing, it falls
    // through and gives no action.
    if (key == escapeKey && !editing)
        return Action::of(KeyActionKind::back);
    // Only the two movement keys repeat.
    if (repeating && key != QLatin1String("j") && key != QLatin1String("k"))
        return std::nullopt;
    // Typing drops a waiting chord; otherwise a "g" pressed just before entering a field could
    // pair with the first letter pressed after leaving it.
    if (editing) {
        chordAt.reset();
        return std::nullopt;
    }
    // The chord is spent before its second key is looked at, so it can't fire twice. Its keys win
    // over the single ones: "r" after "g" opens Routines instead of rejecting.
    if (chordAt && chordAt->msecsTo(now) < chordWindowMs) {
        chordAt.reset();
        if (key == QLatin1String("g"))
            return Action::of(KeyActionKind::guide);
        if (key == QLatin1String("t"))
            return Action::navigate(QStringLiteral("Today"));
        if (key == QLatin1String("p"))
            return Action::navigate(QStringLiteral("People"));
        if (key == QLatin1String("r"))
            return Action::navigate(QStringLiteral("Routines"));
        // Any other key drops the chord and counts as a single key.
        return singleKey(key);
    }
    // Reached with no chord or an expired one; the new time overwrites the old, so a late "g"
    // starts a fresh window.
    if (key == QLatin1String("g")) {
        chordAt = now;
        return std::nullopt;
    }
    return singleKey(key);
}

} // namespace Corvick
