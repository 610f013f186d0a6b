// The palette's choices from typed text: people, projects and the hand-off.
#include "CorvickCore/Presenters/PaletteIntent.hpp"

#include <gtest/gtest.h>

namespace PaletteIntentTestsFile {
namespace {

using namespace Corvick;

Person person(const QString &id, const QString &name)
{
    return Person{id, name, {}, {}};
}

Project project(const QString &id, const QString &name)
{
    Project p;
    p.id = id;
    p.name = name;
    return p;
}

// Each id starts with its kind, as in "person:p1" or "task:elm", and the list keeps the order of
// the choices, so one comparison covers what is offered, of which kind and in what order.
QStringList choiceIDs(const QList<PaletteChoice> &choices)
{
    QStringList list;
    for (const PaletteChoice &choice : choices)
        list.append(choice.id());
    return list;
}

TEST(PaletteIntent, Parse)
{
    // The names cover the edges of matching: two people share a first name, "Al" sits inside
    // "call" and "Alder", and "4" sits inside "2417". The name with a blank in front and the empty
    // one would match every text if an empty first word counted as found.
    const QList<Person> people = {person("p1", "Dana Reyes"),     person("p2", "Dana Cole"), person("p3", "Al Moss"),
                                  person("p4", " Leading Blank"), person("p5", ""),          person("p6", "4 tenants")};
    const QList<Project> projects = {project("oak", "Oak Street"), project("elm", "Elm")};
    struct Case
    {
        const char *what;
        QString text;
        QStringList expected;
    };
    // The order of the ids matters. A name found inside a longer sentence comes after the task,
    // while text that begins a name, such as "oak st" for Oak Street, puts the person or project
    // ahead of it. A person's first or full name drops the task altogether, but a project's exact
    // name keeps it.
    const Case cases[] = {
        {"spaces only", "   \n", {}},
        {"a task matching nothing, trimmed", "  fix the sink  ", {"task:fix the sink"}},
        {"a first name alone: both Danas, no hand-off", "dana", {"person:p1", "person:p2"}},
        {"a full name in any case: no hand-off; it holds the other Dana's first name",
         "DANA REYES",
         {"person:p1", "person:p2"}},
        {"a sentence naming a first name: the hand-off first, then the people",
         "text Dana about Friday",
         {"task:text Dana about Friday", "person:p1", "person:p2"}},
        {"a task whose number holds a first name opens nobody on Return",
         "Find a plumber for the leak at 2417 Alder Ct",
         {"task:Find a plumber for the leak at 2417 Alder Ct", "person:p3", "person:p6"}},
        {"a name being typed opens the person first", "dana r", {"person:p1", "person:p2", "task:dana r"}},
        {"a last name being typed", "col", {"person:p2", "task:col"}},
        {"a project named in a sentence: the hand-off first",
         "invoice for oak street",
         {"task:invoice for oak street", "project:oak"}},
        {"a project's exact name keeps the hand-off, after it", "elm", {"project:elm", "task:elm"}},
        {"a project's name being typed", "oak st", {"project:oak", "task:oak st"}},
        {"a two-letter first name inside another word", "call them", {"task:call them", "person:p3"}},
        {"a name starting with a blank, or empty, does not match every text", "zzz", {"task:zzz"}},
        {"such a name still matches, and is typed, by a word it holds", "blank", {"person:p4", "task:blank"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(choiceIDs(PaletteIntent::parse(c.text, people, projects)), c.expected) << c.what;
}

TEST(PaletteIntent, ChoiceTitlesAndIDs)
{
    EXPECT_EQ(PaletteChoice::person(person("p1", "Dana Reyes")).title(), "Open Dana Reyes");
    EXPECT_EQ(PaletteChoice::project(project("oak", "Oak Street")).title(), "Open Oak Street");
    EXPECT_EQ(PaletteChoice::project(project("oak", "Oak Street")).id(), "project:oak");
    EXPECT_EQ(PaletteChoice::handOff("book the tiler").title(), "Hand off: book the tiler");
    EXPECT_EQ(PaletteChoice::handOff("book the tiler").id(), "task:book the tiler");
    // With no people or projects the trimmed text is all that is offered. Whole choices are
    // compared here, not just their ids.
    EXPECT_EQ(PaletteIntent::parse(" book the tiler ", {}, {}),
              QList<PaletteChoice>{PaletteChoice::handOff("book the tiler")});
}

} // namespace
} // namespace PaletteIntentTestsFile
