// The Contacts lookup against fixture address-book databases under a temporary home folder.
#include "Corvick/Readers/Contacts.hpp"
#include "SourceFixtures.hpp"

#include <QFile>

namespace ContactsTestsFile {
namespace {

using namespace Corvick;
using namespace CorvickTest;

class ContactsTest : public HomeTest
{
protected:
    ManualClock clock{QDateTime::fromSecsSinceEpoch(1'780'000'000, Qt::UTC)};
};

TEST_F(ContactsTest, NamesByPhoneAndAddress)
{
    {
        ContactsDb book(path());
        book.card(text("Ana"), text("Ruiz"), text("Ruiz Roofing"), {text("555-010-0199")}, {text("ana@example.com")});
        book.card(nullptr, nullptr, text("Acme Plumbing"), {text("(555) 010-0200")}, {text("Office@Acme.example")});
        book.card(text("John"), QString(), nullptr, {text("5550100300")});
        book.card(nullptr, text("Lee"), nullptr, {text("5550100301")});
        book.card(nullptr, nullptr, nullptr, {text("5550100400")}); // no name: ignored, the number stays free
        book.card(text("Later"), text("Card"), nullptr, {text("+1 555 010 0400"), text("555.010.0199")});
        book.card(text("Short"), text("Code"), nullptr, {text("12345")});
        book.card(text("Wrong"), text("Class"), nullptr, {qint64(5550100500)}); // an INTEGER number is skipped
        book.card(text("Eastern"), text("Digits"), nullptr, {text("٥٥٥٠١٠٠٦٠٠")});
        // An extension is no part of the number: a stranger whose number ends in the card's
        // last digits and extension is not named after it.
        book.card(text("Mike"), text("Smith"), nullptr, {text("+1 (555) 123-4567 ext. 89")});
        book.card(text("Desk"), text("Ext"), nullptr,
                  {text("555-123-0001 x2"), text("555 123 0002;3"), text("5551230003,,4"), text("5551230004#5"),
                   text("555-123-0005 EXTENSION 6")});
    }
    Contacts contacts(clock, QStringLiteral("US"));
    const struct
    {
        const char *handle;
        std::optional<const char *> name;
    } cases[] = {
        {"+1 (555) 010-0199", "Ana Ruiz"}, // the first card read keeps a shared number
        {"15550100199", "Ana Ruiz"},
        {"ANA@EXAMPLE.COM", "Ana Ruiz"},
        {"office@acme.example", "Acme Plumbing"},
        {"5550100200", "Acme Plumbing"},
        {"555-010-0300", "John "},
        {"5550100301", "Lee"},
        {"5550100400", "Later Card"},
        {"12345", std::nullopt},
        {"555010019", std::nullopt},
        {"5550100500", std::nullopt},
        {"+1 ٥٥٥٠١٠٠٦٠٠", "Eastern Digits"}, // numerals are kept as written, not converted
        {"5550100600", std::nullopt},
        {"nobody@example.com", std::nullopt},
        {"+1 (555) 123-4567", "Mike Smith"},
        {"+1 512-345-6789", std::nullopt},
        {"5551230001", "Desk Ext"},
        {"5551230002", "Desk Ext"},
        {"5551230003", "Desk Ext"},
        {"5551230004", "Desk Ext"},
        {"5551230005", "Desk Ext"},
        {"+1 551-230-0023", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto &c : cases) {
        const auto expected = c.name ? std::optional<QString>(QString::fromUtf8(*c.name)) : std::nullopt;
        EXPECT_EQ(contacts.name(QString::fromUtf8(c.handle)), expected) << c.handle;
    }
}

// Numbers compared with their country: cards saved in international form and in the national form
// of the owner's country (the Zurich number "044 668 18 00" of libphonenumber's examples, a French
// mobile "06 98 76 54 32"). A number without a country takes the owner's.
TEST_F(ContactsTest, NumbersCompareWithTheirCountry)
{
    {
        ContactsDb book(path());
        book.card(text("Amelie"), text("Dubois"), nullptr, {text("+33 6 12 34 56 78")});
        book.card(nullptr, nullptr, text("Zurich Office"), {text("044 668 18 00")});
        book.card(text("Camille"), text("Martin"), nullptr, {text("06 98 76 54 32")});
        book.card(text("Ana"), text("Ruiz"), nullptr, {text("555-010-0199")});
    }
    const struct
    {
        const char *region;
        const char *handle;
        std::optional<const char *> name;
    } cases[] = {
        {"US", "+1 361-234-5678", std::nullopt}, // same last ten digits as Amelie's French number
        {"US", "+33612345678", "Amelie Dubois"},  {"US", "+15550100199", "Ana Ruiz"},
        {"US", "+33698765432", std::nullopt}, // "06 …" saved in the US is no French number
        {"CH", "+41446681800", "Zurich Office"},  {"CH", "0041 44 668 18 00", "Zurich Office"},
        {"CH", "044 668 18 00", "Zurich Office"}, {"CH", "+33612345678", "Amelie Dubois"},
        {"FR", "+33698765432", "Camille Martin"}, {"FR", "06 98 76 54 32", "Camille Martin"},
        {"FR", "+41446681800", std::nullopt}, // "044 …" saved in France is a French number
        {"", "+1 555 010 0199", "Ana Ruiz"},  // no region: North America
        {"", "+1 361-234-5678", std::nullopt},
    };
    for (const auto &c : cases) {
        Contacts contacts(clock, QString::fromUtf8(c.region));
        const auto expected = c.name ? std::optional<QString>(QString::fromUtf8(*c.name)) : std::nullopt;
        EXPECT_EQ(contacts.name(QString::fromUtf8(c.handle)), expected) << c.region << " " << c.handle;
    }
}

TEST_F(ContactsTest, MainBookFirstThenAccountBooksByName)
{
    ContactsDb(path(), QStringLiteral("Bravo"))
        .card(text("From"), text("Bravo"), nullptr, {text("5550100001")}, {text("shared@example.com")});
    ContactsDb(path(), QStringLiteral("Alpha"))
        .card(text("From"), text("Alpha"), nullptr, {text("5550100001"), text("5550100002")});
    ContactsDb(path()).card(text("From"), text("Main"), nullptr, {text("5550100002")});
    // An account book without an e-mail table still gives its numbers; a folder without a book
    // and an unreadable file are left out.
    ContactsDb(path(), QStringLiteral("Charlie"), false)
        .card(text("From"), text("Charlie"), nullptr, {text("5550100003")});
    QDir().mkpath(ContactsDb::pathUnder(path(), QStringLiteral("Delta")) + QStringLiteral("/.."));
    ASSERT_TRUE(writeFile(ContactsDb::pathUnder(path(), QStringLiteral("Echo")), QByteArray(2048, 'x')));

    Contacts contacts(clock);
    EXPECT_EQ(contacts.name(QStringLiteral("5550100002")), QStringLiteral("From Main"));
    EXPECT_EQ(contacts.name(QStringLiteral("5550100001")), QStringLiteral("From Alpha"));
    EXPECT_EQ(contacts.name(QStringLiteral("shared@example.com")), QStringLiteral("From Bravo"));
    EXPECT_EQ(contacts.name(QStringLiteral("5550100003")), QStringLiteral("From Charlie"));
}

TEST_F(ContactsTest, ReloadsHourlyAndWhenABookChanges)
{
    Contacts contacts(clock);
    // Nothing to read: no name, and the empty load counts as a load.
    EXPECT_FALSE(contacts.name(QStringLiteral("5550100199")));
    const QString book = ContactsDb::pathUnder(path());
    // A book's time of change, set apart from the last load's so the change is plain to see.
    const auto touch = [&](const QString &file, qint64 seconds) {
        QFile handle(file);
        ASSERT_TRUE(handle.open(QIODevice::ReadWrite));
        ASSERT_TRUE(
            handle.setFileTime(QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC), QFileDevice::FileModificationTime));
    };
    {
        ContactsDb db(path());
        db.card(text("Ana"), text("Ruiz"), nullptr, {text("5550100199")});
    }
    touch(book, 1'700'000'000);
    // A card saved since the last load names its number at the next lookup, not an hour later.
    EXPECT_EQ(contacts.name(QStringLiteral("5550100199")), QStringLiteral("Ana Ruiz"));

    // Saved again: the new card is there at once.
    {
        ContactsDb db(path());
        db.card(text("Dana"), text("Reyes"), nullptr, {text("(555) 123-0000")});
    }
    touch(book, 1'700'000'100);
    EXPECT_EQ(contacts.name(QStringLiteral("+15551230000")), QStringLiteral("Dana Reyes"));

    // An account's book kept in WAL mode, as Contacts keeps it: a card saved while the book is
    // open is only in its write-ahead log, and that counts as a change too.
    ContactsDb account(path(), QStringLiteral("Account"));
    account.exec("PRAGMA journal_mode=WAL");
    account.card(text("Ray"), text("Ortiz"), nullptr, {text("5550100777")});
    EXPECT_EQ(contacts.name(QStringLiteral("5550100777")), QStringLiteral("Ray Ortiz"));
    account.card(text("Ann"), text("Lee"), nullptr, {text("5552223333")});
    EXPECT_EQ(contacts.name(QStringLiteral("5552223333")), QStringLiteral("Ann Lee"));
}

} // namespace
} // namespace ContactsTestsFile
