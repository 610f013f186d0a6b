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

// The owner is typing this name: the text is the start of the name or of one of its words. A
// sentence that merely holds a name somewhere is a task, not a name.
bool typesName(const QString &name, const QString &query)
{
    const QString foldedName = Text::folded(name);
    const QString foldedQuery = Text::folded(query);
    if (foldedQuery.isEmpty())
        return false;
    for (qsizetype at = 0; at >= 0 && at < foldedName.size(); at = foldedName.indexOf(u' ', at)) {
        while (at < foldedName.size() && foldedName.at(at) == u' ')
            ++at;
        if (QStringView(foldedName).mid(at).startsWith(foldedQuery))
            return true;
    }
    return false;
}

} // namespace

QList<PaletteChoice> parse(const QString &text, const QList<Person> &people, const QList<Project> &projects)
{
    const QString query = Text::trimWhiteSpace(text);
    if (query.isEmpty())
        return {};
    QList<PaletteChoice> choices;
    bool exactPerson = false;
    bool named = false;
    for (const Person &person : people) {
        const QString first = firstName(person.name);
        if (!Text::containsFolded(person.name, query) && !Text::containsFolded(query, first))
            continue;
        choices.append(PaletteChoice::person(person));
        named = named || typesName(person.name, query);
        exactPerson = exactPerson || Text::equalFolded(person.name, query) || Text::equalFolded(first, query);
    }
    for (const Project &project : projects) {
        if (Text::containsFolded(project.name, query) || Text::containsFolded(query, project.name)) {
            choices.append(PaletteChoice::project(project));
            named = named || typesName(project.name, query);
        }
    }
    if (exactPerson)
        return choices;
    // Return takes the first choice: a name being typed opens it, anything else is handed off.
    if (named)
        choices.append(PaletteChoice::handOff(query));
    else
        choices.prepend(PaletteChoice::handOff(query));
    return choices;
}

} // namespace PaletteIntent

} // namespace Corvick
