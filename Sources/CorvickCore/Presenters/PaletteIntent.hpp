// The command palette's one text field, read two ways at once: as a person or business to open,
// and as a task to hand off to an agent.
#pragma once

#include "CorvickCore/Domain/People.hpp"

#include <QList>
#include <QString>

namespace Corvick {

struct PaletteChoice
{
    enum class Kind { person, project, handOff };

    Kind kind = Kind::handOff;
    /// @brief The person's or project's id; empty for a hand-off.
    QString recordID;
    /// @brief The person's or project's name, or the task text of a hand-off.
    QString text;

    [[nodiscard]] static PaletteChoice person(const Person &person) { return {Kind::person, person.id, person.name}; }
    [[nodiscard]] static PaletteChoice project(const Project &project)
    {
        return {Kind::project, project.id, project.name};
    }
    [[nodiscard]] static PaletteChoice handOff(const QString &task) { return {Kind::handOff, QString(), task}; }

    /// @brief "person:<id>", "project:<id>" or "task:<text>".
    [[nodiscard]] QString id() const;
    /// @brief "Open <name>" or "Hand off: <text>".
    [[nodiscard]] QString title() const;

    friend bool operator==(const PaletteChoice &, const PaletteChoice &) = default;
};

namespace PaletteIntent {

// People whose name holds the text or whose first name the text holds, then projects likewise,
// and a hand-off of the trimmed text unless it is exactly a matching person's name or first name.
// The hand-off comes last when the text is the start of a matching name (or of a word of it), and
// first otherwise, so that a sentence naming someone is still handed off on Return.
[[nodiscard]] QList<PaletteChoice> parse(const QString &text, const QList<Person> &people,
                                         const QList<Project> &projects);

} // namespace PaletteIntent

} // namespace Corvick
