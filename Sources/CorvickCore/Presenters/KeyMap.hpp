// The main window's keys: single letters act on the focused job, "g" chords jump between screens
// or open guidance, and three Command shortcuts open the chat, the palette or go back. No key ever
// sends anything: approve only asks the approve button to arm.
#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace Corvick {

struct KeyMap
{
    struct Action
    {
        enum class Kind { move, navigate, guide, primary, approve, edit, reject, snooze, done, palette, chat, back };

        Kind kind = Kind::primary;
        /// @brief For move: rows to move by (+1 down, -1 up).
        int rows = 0;
        /// @brief For navigate: the screen's name ("Today", "People", "Routines").
        QString screen;

        [[nodiscard]] static Action of(Kind kind) { return Action{kind, 0, {}}; }
        [[nodiscard]] static Action move(int rows) { return Action{Kind::move, rows, {}}; }
        [[nodiscard]] static Action navigate(QString screen) { return Action{Kind::navigate, 0, std::move(screen)}; }

        friend bool operator==(const Action &, const Action &) = default;
    };

    /// @brief When a lone "g" started a chord still waiting for its second key.
    std::optional<QDateTime> chordAt;

    // One key press: `key` is the key's characters in lower case ("\r" for Return, "\x1b" for
    // Escape); `editing` is true while a text field or the palette has the keyboard.
    [[nodiscard]] std::optional<Action> press(const QString &key, bool command, bool editing, bool repeating,
                                              const QDateTime &now);
};

} // namespace Corvick
