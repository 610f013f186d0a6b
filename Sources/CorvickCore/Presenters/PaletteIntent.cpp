// Palette choices from typed text.
#include "CorvickCore/Presenters/PaletteIntent.hpp"

#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick {

QString PaletteChoice::id() const
{
    switch (kind) {
    case Kind::person:
        return QStringLiteral("person:") + recordID;
    case Kind::project:
        return QStringLiteral("project:") + recordID;
    case Kind::handOff:
        break;
    }
    return QStringLiteral("task:") + text;
}

QString PaletteChoice::title() const
{
    return kind == Kind::handOff ? QStringLiteral("Hand off: ") + text : QStringLiteral("Open ") + text;
}

namespace PaletteIntent {

namespace {

// The part of the name before its first blank; empty for a name that starts with one, which then
// matches nothing (an empty needle never matches).
QString firstName(const QString &name)
{
    const qsizetype blank = name.indexOf(u' ');
    return blank < 0 ? name : name.left(blank);
}

} // namespace

QList<PaletteChoice> parse(const QString &text, const QList<Person> &people, const QList<Project> &projects)
{
    const QString query = Text::trimWhiteSpace(text);
    if (query.isEmpty())
        return {};
    QList<PaletteChoice> choices;
    bool exactPerson = false;
    for (const Person &person : people) {
        const QString first = firstName(person.name);
        if (!Text::containsFolded(person.name, query) && !Text::containsFolded(query, first))
            continue;
        choices.append(PaletteChoice::person(person));
        exactPerson = exactPerson || Text::equalFolded(person.name, query) || Text::equalFolded(first, query);
    }
    for (const Project &project : projects) {
        if (Text::containsFolded(project.name, query) || Text::containsFolded(query, project.name))
            choices.append(PaletteChoice::project(project));
    }
    if (!exactPerson)
        choices.append(PaletteChoice::handOff(query));
    return choices;
}

} // namespace PaletteIntent

} // namespace Corvick
