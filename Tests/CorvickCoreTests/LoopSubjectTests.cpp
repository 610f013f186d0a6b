// Subject terms: whether a text is about a job, clearly about something else, or a notice.
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Ledger/LoopSubject.hpp"

#include <gtest/gtest.h>

namespace LoopSubjectTestsFile {
namespace {

using namespace Corvick;

Place place(QString id, QString address, QStringList aliases = {})
{
    Place p;
    p.id = std::move(id);
    p.address = std::move(address);
    p.aliases = std::move(aliases);
    return p;
}

ProjectIndex twoPlaces()
{
    Project project;
    project.id = QStringLiteral("rentals");
    project.name = QStringLiteral("Rentals");
    project.places = {place(QStringLiteral("oak"), QStringLiteral("12 Oak Street"), {QStringLiteral("the Oak house")}),
                      place(QStringLiteral("maple"), QStringLiteral("40 Maple Ave"))};
    ProjectIndex index;
    index.projects = {project};
    return index;
}

Loop job(QString subject, std::optional<QString> placeID = std::nullopt)
{
    Loop loop;
    loop.id = QStringLiteral("L1");
    loop.subjectText = std::move(subject);
    loop.placeID = std::move(placeID);
    return loop;
}

enum class Expect { matches, conflicts, neither };

struct Case
{
    const char *name;
    Loop loop;
    QString text;
    Expect expected;
};

TEST(LoopSubject, MatchesAndConflicts)
{
    const ProjectIndex projects = twoPlaces();
    const QString oak = QStringLiteral("oak");
    const Case cases[] = {
        {"subject word", job(QStringLiteral("Garage door won't close")),
         QStringLiteral("The GARAGE door is still stuck"), Expect::matches},
        {"word inside a longer word", job(QStringLiteral("Leaky sink")), QStringLiteral("the sinks again"),
         Expect::matches},
        {"word in an accented text", job(QStringLiteral("Garage door")),
         QStringLiteral("Le GARAGE \u00E0 c\u00F4t\u00E9"), Expect::matches},
        {"word at the end of a long text", job(QStringLiteral("Leaky sink")),
         QStringLiteral("we spoke on the phone yesterday afternoon about the SiNk"), Expect::matches},
        {"word cut short at the end of a long text", job(QStringLiteral("Leaky sink")),
         QStringLiteral("we spoke on the phone yesterday afternoon about the sin"), Expect::neither},
        {"other invoice number", job(QStringLiteral("Invoice #1042 for plumbing")),
         QStringLiteral("Here is invoice #1043"), Expect::conflicts},
        {"same invoice number", job(QStringLiteral("Invoice #1042 for plumbing")), QStringLiteral("about #1042?"),
         Expect::matches},
        {"invoice across a line break", job(QStringLiteral("invoice #12")), QStringLiteral("invoice\n#12"),
         Expect::conflicts},
        {"other street address", job(QStringLiteral("Roof at 12 Oak Street")),
         QStringLiteral("Can you come to 40 Maple Ave"), Expect::conflicts},
        {"same address in capitals", job(QStringLiteral("Roof at 12 Oak Street")), QStringLiteral("12 OAK STREET roof"),
         Expect::matches},
        {"two spaces make another address", job(QStringLiteral("Work at 12 Oak Street")),
         QStringLiteral("at 12 Oak  Street"), Expect::conflicts},
        {"own place named beside another", job(QStringLiteral("Broken window"), oak),
         QStringLiteral("12 Oak Street and 40 Maple Ave"), Expect::neither},
        {"another place's address", job(QStringLiteral("Broken window"), oak), QStringLiteral("over at 40 maple ave"),
         Expect::conflicts},
        {"no place: other places never conflict", job(QStringLiteral("Broken window")),
         QStringLiteral("over at 40 Maple Ave"), Expect::neither},
        {"another property", job(QStringLiteral("Roof leak")), QStringLiteral("leak at another property"),
         Expect::conflicts},
        {"lease renewal against a faucet", job(QStringLiteral("Leaking faucet")),
         QStringLiteral("Your lease renewal and the faucet"), Expect::conflicts},
        {"notice job is never different", job(QStringLiteral("Lease renewal notice")),
         QStringLiteral("lease renewal signed"), Expect::matches},
        {"place alias, linked types", job(QStringLiteral("Invoice for the deck"), oak),
         QStringLiteral("Estimate for the Oak house"), Expect::matches},
        {"place alias, unlinked types", job(QStringLiteral("Repair the deck"), oak),
         QStringLiteral("They called about the Oak house"), Expect::neither},
        {"place alias, both other", job(QStringLiteral("Deck"), oak), QStringLiteral("the Oak house visit"),
         Expect::neither},
        {"money token keeps its full stop", job(QStringLiteral("Owes $500.")), QStringLiteral("paid $500 today"),
         Expect::neither},
        {"money token with its full stop", job(QStringLiteral("Owes $500.")), QStringLiteral("sent the $500."),
         Expect::matches},
    };
    for (const Case &c : cases) {
        const bool conflicts = LoopSubject::conflicts(c.text, c.loop, projects);
        const bool matches = LoopSubject::matches(c.text, c.loop, projects);
        EXPECT_EQ(conflicts, c.expected == Expect::conflicts) << c.name;
        EXPECT_EQ(matches, c.expected == Expect::matches) << c.name;
    }

    // A subject word that is also the job's place's alias is that place's term, weighed with the
    // request types; for a job with no place it is a subject word.
    ProjectIndex withShed = projects;
    withShed.projects[0].places.append(place(QStringLiteral("shed"), QStringLiteral("3 Elm Court"), {"garage"}));
    const QString text = QStringLiteral("the garage again");
    EXPECT_FALSE(LoopSubject::matches(text, job(QStringLiteral("Garage repair"), QStringLiteral("shed")), withShed));
    EXPECT_TRUE(LoopSubject::matches(text, job(QStringLiteral("Garage repair")), withShed));
}

TEST(LoopSubject, NoticesAndDifferentMatters)
{
    const Loop faucet = job(QStringLiteral("Leaking faucet"));
    EXPECT_TRUE(LoopSubject::different(QStringLiteral("lease renewal"), faucet));
    EXPECT_FALSE(LoopSubject::different(QStringLiteral("warranty renewal for the dryer"), faucet));
    EXPECT_TRUE(LoopSubject::different(QStringLiteral("warranty renewal under the lease"), faucet));
    EXPECT_TRUE(LoopSubject::different(QStringLiteral("NOTICE to vacate"), faucet));
    for (const char *subject : {"Lease notice", "Eviction lawsuit"})
        EXPECT_FALSE(LoopSubject::different(QStringLiteral("lease renewal"), job(QString::fromUtf8(subject))))
            << subject;
    // Without a subject text, the type comes from the last message alone and the match text
    // from the title and the last message.
    Loop legacy;
    legacy.title = QStringLiteral("Garage");
    legacy.lastMessage = QStringLiteral("see the lease");
    EXPECT_FALSE(LoopSubject::different(QStringLiteral("renewal"), legacy));
    EXPECT_EQ(LoopSubject::terms(legacy, {}), (QStringList{QStringLiteral("garage"), QStringLiteral("lease")}));
}

TEST(LoopSubject, TermsInOrderWithDuplicates)
{
    const Loop loop = job(QStringLiteral("Invoice #7 for $40, roof\nleak #7"), QStringLiteral("oak"));
    EXPECT_EQ(LoopSubject::terms(loop, twoPlaces()),
              (QStringList{QStringLiteral("12 Oak Street"), QStringLiteral("the Oak house"), QStringLiteral("invoice"),
                           QStringLiteral("leak"), QStringLiteral("roof"), QStringLiteral("#7"), QStringLiteral("$40,"),
                           QStringLiteral("#7")}));
}

TEST(LoopSubject, TextFactsOfPlainAndAccentedTexts)
{
    using LoopSubject::TextFacts;
    const TextFacts plain = TextFacts::of(QStringLiteral("Call me about ANOTHER PROPERTY, invoice #12"));
    EXPECT_TRUE(plain.ascii);
    EXPECT_TRUE(plain.otherMatter);
    EXPECT_TRUE(plain.digit);
    EXPECT_TRUE(plain.hash);
    EXPECT_EQ(plain.words, 7);
    const TextFacts accented = TextFacts::of(QStringLiteral("Caf\u00E9 lease RENEWAL"));
    EXPECT_FALSE(accented.ascii);
    EXPECT_TRUE(accented.notice);
    EXPECT_FALSE(accented.digit);
    EXPECT_FALSE(accented.hash);
    EXPECT_FALSE(TextFacts::of(QStringLiteral("warranty renewal for the dryer")).notice);
    EXPECT_EQ(TextFacts::of(QString(300, QLatin1Char('a')).replace(QLatin1Char('a'), QStringLiteral("a "))).words, 255);
}

} // namespace
} // namespace LoopSubjectTestsFile
