// Dictation insertion around blanks, punctuation, surrogate pairs and combining marks, and the
// recognizer's hint list.
#include "CorvickCore/Presenters/VoiceText.hpp"
#include "CorvickCore/Presenters/VoiceVocabulary.hpp"

#include <gtest/gtest.h>

namespace VoiceTextTestsFile {
namespace {

using namespace Corvick;

TEST(VoiceText, Insert)
{
    struct Case
    {
        const char *what;
        QString dictated, text;
        qsizetype cursor;
        QString expected;
        qsizetype expectedCursor;
    };
    const QString emoji = QStringLiteral("\U0001F600");       // two UTF-16 units
    const QString accented = QStringLiteral("e\u0301\u0323"); // a letter and two combining marks
    const Case cases[] = {
        {"after a word", "hello", "Call", 4, "Call hello", 10},
        {"before a word", "hello", "world", 0, "hello world", 6},
        {"before closing punctuation", "thanks", "Great!", 5, "Great thanks!", 12},
        {"into an empty field", "  note this \n", "", 0, "note this", 9},
        {"blank dictation leaves everything, even a cursor past the end", " \n\t", "abc", 99, "abc", 99},
        {"a negative cursor inserts at the start", "x", "abc", -3, "x abc", 2},
        {"a cursor past the end inserts at the end", "x", "abc", 40, "abc x", 5},
        {"between the halves of an emoji: before the emoji", "hi", "a" + emoji + "b", 2, "a hi " + emoji + "b", 5},
        {"inside a letter's combining marks: before the letter", "hi", "x" + accented, 3, "x hi " + accented, 5},
        {"at the boundary after an emoji", "hi", emoji + "b", 2, emoji + " hi b", 6},
        {"a line break before needs no blank", "hi", "line\n", 5, "line\nhi", 7},
        {"a tab after needs no blank", "hi", "\tend", 0, "hi\tend", 2},
        {"letter case is kept", "Hello World", "say", 3, "say Hello World", 15},
        {"every closing mark", "x", "a;", 1, "a x;", 3},
    };
    for (const Case &c : cases) {
        const auto [text, cursor] = VoiceText::insert(c.dictated, c.text, c.cursor);
        EXPECT_EQ(text, c.expected) << c.what;
        EXPECT_EQ(cursor, c.expectedCursor) << c.what;
    }
}

TEST(VoiceVocabulary, Build)
{
    struct Case
    {
        const char *what;
        QStringList people, projects, addresses;
        qint64 limit;
        QStringList expected;
    };
    const Case cases[] = {
        {"people, projects, addresses; repeats ignoring case, first form wins",
         {"Dana Reyes"},
         {"Oak Street", "oak street"},
         {"  12 Oak St  ", "OAK STREET"},
         100,
         {"Dana Reyes", "Oak Street", "12 Oak St"}},
        {"e-mail addresses, numbers and blanks are dropped",
         {"dana@example.com", "555-0100", "", "  ", "Ana"},
         {},
         {},
         100,
         {"Ana"}},
        {"repeats beyond ASCII, ignoring case",
         {"\u00C9mile Roy", "\u00E9MILE ROY", "E\u0301mile roy"},
         {},
         {},
         100,
         {"\u00C9mile Roy"}},
        {"a limit of 0", {"Ana"}, {}, {}, 0, {}},
        {"a negative limit", {"Ana"}, {}, {}, -5, {}},
        {"the limit cuts in walk order", {"Ana", "Bo"}, {"Oak"}, {}, 2, {"Ana", "Bo"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(VoiceVocabulary::build(c.people, c.projects, c.addresses, c.limit), c.expected) << c.what;

    QStringList many;
    for (int i = 0; i < 300; ++i)
        many.append(QStringLiteral("Name %1").arg(i));
    const QStringList hints = VoiceVocabulary::build(many, {}, {}, 500);
    EXPECT_EQ(hints.size(), 100);
    EXPECT_EQ(hints.last(), "Name 99");
}

} // namespace
} // namespace VoiceTextTestsFile
