// The digest's source list, coverage line and fingerprint: its exact form for a known input, and
// what changes it and what does not.
#include "CorvickCore/Presenters/TodayView.hpp"
#include "PolicyKit/PayloadHash.hpp"

#include "PresentersTestSupport.hpp"

#include <QJsonObject>

#include <gtest/gtest.h>

namespace TodayFingerprintTestsFile {
namespace {

using namespace PresentersTest;

// The source has no note and no error, so its rank rests on the age of its last success alone. A
// negative secondsAgo puts that success after now, since at(-secondsAgo) then adds seconds.
SourceFreshness fresh(const QString &id, qint64 secondsAgo)
{
    return SourceFreshness{id, std::nullopt, at(-secondsAgo), std::nullopt, std::nullopt};
}

TEST(TodayFingerprint, CoverageLine)
{
    // Each row is a list of sources and the whole line expected from it, so wording, order and
    // rounding are checked together.
    struct Case
    {
        const char *what;
        QList<SourceFreshness> sources;
        QString expected;
    };
    // Only fresh sources are named: 4000 s is past the 1800 s limit, and "quo" is left out for its
    // error although it succeeded 60 s ago. Names follow the sources' ids, so imessage comes
    // before mail whatever the row order. The age is that of the oldest named success in whole
    // minutes, rounded down: 330 s gives 5 and 59 s gives 0. A success 600 s after now gives 0,
    // not a negative age.
    const Case cases[] = {
        {"no rows", {}, "No sources are up to date"},
        {"none fresh", {SourceFreshness{"mail", {}, at(-4000), {}, {}}}, "No sources are up to date"},
        {"the oldest fresh success gives the age",
         {fresh("mail", 330), fresh("imessage", 120)},
         "Up to date: Messages, Mail (5 min ago)"},
        {"under a minute reads 0", {fresh("slack", 59)}, "Up to date: Slack (0 min ago)"},
        {"names match any case; unknown ids are capitalised",
         {fresh("Mail", 60), fresh("vault", 60), SourceFreshness{"quo", {}, at(-60), QStringLiteral("x"), {}}},
         "Up to date: Mail, Vault (1 min ago)"},
        {"a success after now reads 0", {fresh("calendar", -600)}, "Up to date: Calendar (0 min ago)"},
    };
    for (const Case &c : cases) {
        Inputs inputs;
        inputs.freshness = c.sources;
        EXPECT_EQ(inputs.build().coverageLine, c.expected) << c.what;
    }
}

TEST(TodayFingerprint, ExactFormOfKnownInputs)
{
    // Empty inputs.
    const QJsonObject empty{{"held", "[]"},  {"loops", "[]"}, {"steps", "[]"},
                            {"sources", ""}, {"sent", "[]"},  {"sections", "coming:|handled:|ready:|them:|waiting:"}};
    // An empty digest still hashes all six entries, and the sections text names its five sections
    // even when they hold no job. QJsonObject keeps its keys sorted, so the order they are written
    // in here has no effect on the hash.
    EXPECT_EQ(Inputs().build().fingerprint, PolicyKit::PayloadHash::of(empty));

    // One job without any time (its deadline is the distant future) and a failing source.
    Inputs inputs;
    inputs.loops = {job("J")};
    // The source has both a note and an error, and the error decides its rank, 0. The expected
    // text "mail:0:a/b:Partial" is id, rank, error and note. Neither time is in it, so a new
    // success that leaves the rank alone does not alter the fingerprint.
    inputs.freshness = {SourceFreshness{"mail", QStringLiteral("Partial"), at(-60), QStringLiteral("a/b"), at(-60)}};
    const QJsonObject one{{"held", "[]"},
                          {"loops", R"([{"deadline":"4001-01-01T00:00:00Z","handler":"you","id":"J","message":"Hello",)"
                                    R"("state":"needsYou","title":"Job J","urgency":"normal","why":"Because"}])"},
                          {"steps", "[]"},
                          {"sources", "mail:0:a/b:Partial"},
                          {"sent", "[]"},
                          {"sections", "coming:|handled:|ready:|them:|waiting:J"}};
    EXPECT_EQ(inputs.build().fingerprint, PolicyKit::PayloadHash::of(one));
}

TEST(TodayFingerprint, WhatChangesItAndWhatDoesNot)
{
    // The changes below reach rows by index: loops[3] is D, which has no draft, and steps[1] is
    // the draft of B. Adding a row in front would make the cases test something else.
    Inputs base;
    base.limit = 3;
    base.loops = {job("A"), job("B"), job("C", LoopState::waitingOnThem), job("D")};
    base.steps = {draft("S1", "A"), draft("S2", "B")};
    base.held = {HeldSend(), HeldSend()};
    base.held[0] = held("H1", "S1", HeldSend::Kind::undoHold, HeldSend::State::holding, at(30));
    // This send names step S9, which has no row in steps, so the base also covers a finished send
    // whose step is absent.
    base.held[1] = held("H2", "S9", HeldSend::Kind::undoHold, HeldSend::State::sent, at(-30), at(-30));
    base.freshness = {fresh("mail", 60), fresh("imessage", 60)};
    const QString original = base.build().fingerprint;
    // Without this check an empty fingerprint would satisfy the rows that expect no change, as two
    // empty strings are equal.
    ASSERT_TRUE(original.startsWith("sha256:"));

    struct Case
    {
        const char *what;
        std::function<void(Inputs &)> change;
        bool changes;
    };
    // The source row moves a success from 60 s to 4000 s ago, which takes its rank from 2 to 1.
    // The limit does not count because the fingerprint covers the full sections, not the part that
    // is displayed. Reversed rows give the same value because jobs and steps are put in a fixed
    // order before hashing.
    const Case cases[] = {
        {"a job's title", [](Inputs &i) { i.loops[3].title = "Other"; }, true},
        {"a step's body", [](Inputs &i) { i.steps[1].body = "Other"; }, true},
        {"a held send's state", [](Inputs &i) { i.held[0].state = HeldSend::State::cancelled; }, true},
        {"a source's rank", [](Inputs &i) { i.freshness[0].lastSuccessAt = at(-4000); }, true},
        {"a section's membership", [](Inputs &i) { i.loops[3].state = LoopState::sent; }, true},
        {"a section's order", [](Inputs &i) { i.loops[1].urgency = Urgency::high; }, true},
        {"the limit", [](Inputs &i) { i.limit = 1; }, false},
        {"the order of the job rows", [](Inputs &i) { std::reverse(i.loops.begin(), i.loops.end()); }, false},
        {"the order of the step rows", [](Inputs &i) { std::reverse(i.steps.begin(), i.steps.end()); }, false},
        {"a field the digest does not read", [](Inputs &i) { i.loops[3].reply = "Sure"; }, false},
    };
    for (const Case &c : cases) {
        // Each case changes its own copy, so no change carries over into the next row.
        Inputs changed = base;
        c.change(changed);
        const QString fingerprint = changed.build().fingerprint;
        EXPECT_EQ(fingerprint != original, c.changes) << c.what;
    }
}

// The screen's own fingerprint follows what the digest shows and the counts the briefing sentence
// is written for, never the steps and jobs it does not show.
TEST(TodayFingerprint, BriefingFingerprintFollowsWhatTheDigestShows)
{
    Inputs base;
    base.limit = 1;
    // A is ready with its draft; B and D need the owner, one of them shown; C waits on them.
    base.loops = {job("A"), job("B"), job("C", LoopState::waitingOnThem), job("D")};
    base.steps = {draft("S1", "A")};
    base.freshness = {fresh("mail", 60)};
    // The digest's own fingerprint is skipped here. It follows every job and step, while the value
    // under test has to ignore those that are not shown.
    const auto of = [](const Inputs &i) {
        return TodayView::briefingFingerprint(TodayBuilder::build(i.loops, i.steps, i.freshness, i.held, i.sendAttempts,
                                                                  i.lastSeenAt, i.now, i.limit, i.projects, i.zone,
                                                                  TodayBuilder::Fingerprint::skipped),
                                              i.now);
    };
    const QString original = of(base);
    ASSERT_FALSE(original.isEmpty());
    // The digest itself says which job the limit of 1 leaves visible. B and D are equal but for
    // their ids, so the smaller id, B, is expected, but the cases hold for either.
    const QList<Loop> shown = base.build().sections.value(TodayDigest::waitingKey).items;
    // This has to stop the test on failure, because first() must not be called on an empty list.
    ASSERT_EQ(shown.size(), 1);
    // These are indexes into base.loops, where B is 1 and D is 3. With B shown, shownJob is 1 and
    // hiddenJob is 3.
    const qsizetype shownJob = shown.first().id == u"B" ? 1 : 3;
    const qsizetype hiddenJob = shownJob == 1 ? 3 : 1;

    struct Case
    {
        const char *what;
        std::function<void(Inputs &)> change;
        bool changes;
    };
    // With one job visible, the appended job and the move of C leave B on show and alter only
    // counts: the move takes waiting from 2 jobs to 3. A draft's body is not shown, so editing it
    // changes nothing.
    const Case cases[] = {
        {"a shown job's title", [&](Inputs &i) { i.loops[shownJob].title = "Other"; }, true},
        {"a section's count", [](Inputs &i) { i.loops.append(job("D")); }, true},
        {"a job moving between sections", [](Inputs &i) { i.loops[2].state = LoopState::needsYou; }, true},
        {"a source's rank", [](Inputs &i) { i.freshness[0].lastSuccessAt = at(-4000); }, true},
        {"a job not shown", [&](Inputs &i) { i.loops[hiddenJob].title = "Other"; }, false},
        {"a step's body", [](Inputs &i) { i.steps[0].body = "Other"; }, false},
        {"the order of the job rows", [](Inputs &i) { std::reverse(i.loops.begin(), i.loops.end()); }, false},
    };
    for (const Case &c : cases) {
        Inputs changed = base;
        c.change(changed);
        EXPECT_EQ(of(changed) != original, c.changes) << c.what;
    }
}

} // namespace
} // namespace TodayFingerprintTestsFile
