// Routines: JSON forms with their defaults, trigger cases, and what the content version covers.
#include "PolicyKit/Json.hpp"
#include "PolicyKit/Routine.hpp"

#include "PolicyTestSupport.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace RoutineTestsFile {
namespace {

using namespace PolicyKit;

// Actions and recipients are given out of alphabetical order, so the pinned text below also shows
// that content() sorts them.
Routine sample()
{
    return Routine("R-1", "", "Tenant arrival", RoutineTrigger{RoutineTrigger::Schedule{2, 9, 30}}, std::nullopt,
                   {"Reply: On my way/soon"}, {ActionClass::Send, ActionClass::Draft},
                   {RecipientClass("vendor"), RecipientClass("tenant")}, Routine::Status::Active, {HardFloor::Money});
}

// Turns a decoding failure into its description so that tests can compare the message. The trigger
// flag picks which reader gets the text; exceptions of other types pass through and fail the test.
QString decodingError(const QByteArray &text, bool trigger)
{
    try {
        if (trigger)
            (void)RoutineTrigger::fromJson(Json::parse(text));
        else
            (void)Routine::fromJson(Json::parse(text));
    } catch (const Json::DecodingError &error) {
        return error.description();
    }
    // An empty result means the text was read without error, which is why the rejection tests
    // check isEmpty().
    return {};
}

TEST(RoutineContent, PinnedTextAndHash)
{
    // Object members come out in sorted order with no spaces, and the slash in the rule is not
    // escaped. All of this feeds the hash, so a change in formatting alone would change content
    // versions.
    EXPECT_EQ(Json::write(sample().content()),
              R"({"actions":["draft","send"],"floors":["money"],"recipients":["tenant","vendor"],)"
              R"("rules":["Reply: On my way/soon"],"trigger":{"schedule":{"hour":9,"minute":30,"weekday":2}}})");
    // Computed outside this code base over the text above.
    EXPECT_EQ(sample().contentVersion(), "sha256:b055b1c3e096c2fcc340ad3938f6203286d65a266ab6cda7eac9c6fd6ed37c9f");
}

TEST(RoutineContent, CoversWhatTheRoutineDoesNotWhatItIsCalled)
{
    const QString base = sample().contentVersion();
    struct Case
    {
        const char *name;
        // Edits the routine in place; the loop hands it a fresh copy.
        std::function<void(Routine &)> change;
        bool changesVersion;
    };
    // Recipient order has no effect because the content sorts the classes, but a duplicate does
    // count because sorting does not remove it. Rules keep their order, so swapping two of them
    // gives a new version.
    const Case cases[] = {
        {"title", [](Routine &r) { r.title = "Renamed"; }, false},
        {"status", [](Routine &r) { r.status = Routine::Status::Paused; }, false},
        {"version", [](Routine &r) { r.version = "anything"; }, false},
        {"recipient order",
         [](Routine &r) {
             r.recipientClasses = {RecipientClass("tenant"), RecipientClass("vendor")};
         },
         false},
        {"rule order",
         [](Routine &r) {
             r.rules = {"b", "a"};
         },
         true},
        {"a rule",
         [](Routine &r) {
             r.rules = {"a", "b!"};
         },
         true},
        {"project", [](Routine &r) { r.projectID = "P-1"; }, true},
        {"trigger",
         [](Routine &r) {
             r.trigger = RoutineTrigger{RoutineTrigger::Schedule{std::nullopt, 9, 30}};
         },
         true},
        {"actions", [](Routine &r) { r.allowedActions.erase(ActionClass::Send); }, true},
        {"floors", [](Routine &r) { r.floors.insert(HardFloor::Legal); }, true},
        {"a duplicate recipient", [](Routine &r) { r.recipientClasses.append(RecipientClass("tenant")); }, true},
    };
    Routine start = sample();
    // The sample has a single rule, and swapping the order needs at least two.
    start.rules = {"a", "b"};
    const QString before = start.contentVersion();
    for (const Case &c : cases) {
        // Copying the start for each row keeps one change from leaking into the next.
        Routine changed = start;
        c.change(changed);
        // Checks both directions: a flagged change must move the version, and an unflagged one
        // must leave it alone.
        EXPECT_EQ(changed.contentVersion() != before, c.changesVersion) << c.name;
    }
    // A different identifier is content-neutral too.
    const Routine other("R-2", "", "Tenant arrival", sample().trigger, std::nullopt, sample().rules,
                        sample().allowedActions, sample().recipientClasses, Routine::Status::Active, sample().floors);
    EXPECT_EQ(other.contentVersion(), base);
    // A routine without a project leaves the member out of its content instead of writing null.
    EXPECT_FALSE(sample().content().contains("project"));
}

TEST(RoutineTrigger, EachCaseRoundTripsThroughItsJsonForm)
{
    RepeatRule weekly{RepeatRule::Weekly{{2, 4}}, 7, 30};
    struct Case
    {
        RoutineTrigger trigger;
        QByteArray text;
    };
    // The JSON has one outer member named after the case, with the payload inside it. Source and
    // Repeating store their first value under "_0". Empty optionals are left out, so a Context
    // with neither value becomes {}, and NextCheck still carries an empty object.
    const Case cases[] = {
        {{RoutineTrigger::Source{"*", "rent late"}}, R"({"source":{"_0":"*","pattern":"rent late"}})"},
        {{RoutineTrigger::Schedule{std::nullopt, 8, 0}}, R"({"schedule":{"hour":8,"minute":0}})"},
        {{RoutineTrigger::Context{"maintenance", std::nullopt}}, R"({"context":{"requestType":"maintenance"}})"},
        {{RoutineTrigger::Context{}}, R"({"context":{}})"},
        {{RoutineTrigger::Repeating{weekly}},
         R"({"repeating":{"_0":{"frequency":{"weekly":{"days":[2,4]}},"hour":7,"minute":30}}})"},
        {{RoutineTrigger::NextCheck{}}, R"({"nextCheck":{}})"},
    };
    for (const Case &c : cases) {
        // Writing and reading are checked separately against the fixed text, so matching mistakes
        // in both cannot cancel out.
        EXPECT_EQ(Json::write(c.trigger.toJson()), c.text);
        EXPECT_EQ(RoutineTrigger::fromJson(Json::parse(c.text)), c.trigger) << c.text.constData();
    }
}

TEST(RoutineTrigger, ReadingNeedsExactlyOneCaseMember)
{
    // Two known cases, an unknown case alone and an empty object share this message, because just
    // the known case names are counted.
    const QString oneKey = "Invalid number of keys found, expected one.";
    EXPECT_EQ(decodingError(R"({"source":{"_0":"*","pattern":"x"},"schedule":{"hour":1,"minute":2}})", true), oneKey);
    EXPECT_EQ(decodingError(R"({"other":{}})", true), oneKey);
    EXPECT_EQ(decodingError(R"({})", true), oneKey);
    // An unknown member beside a known case does not count towards the limit.
    EXPECT_EQ(RoutineTrigger::fromJson(Json::parse(R"({"nextCheck":{},"note":1})")),
              RoutineTrigger{RoutineTrigger::NextCheck{}});
    // Optional payload members may be null; required ones may not be missing.
    EXPECT_EQ(RoutineTrigger::fromJson(Json::parse(R"({"schedule":{"hour":8,"minute":5,"weekday":null,"x":1}})")),
              RoutineTrigger{(RoutineTrigger::Schedule{std::nullopt, 8, 5})});
    // The minute is missing here and "_0" in the next line; neither has a default.
    EXPECT_FALSE(decodingError(R"({"schedule":{"hour":8}})", true).isEmpty());
    EXPECT_FALSE(decodingError(R"({"source":{"pattern":"x"}})", true).isEmpty());
    // The error of the nested repeat rule comes through unchanged, with the same wording as the
    // trigger's own.
    EXPECT_EQ(decodingError(
                  R"({"repeating":{"_0":{"frequency":{"daily":{},"monthly":{"day":1}},"hour":1,"minute":1}}})", true),
              oneKey);
}

TEST(RoutineJson, RoundTripsAndFillsInMissingMembers)
{
    Routine full = sample();
    full.projectID = "P/1";
    // Taken after projectID is set, since the project is part of the hashed content.
    full.version = full.contentVersion();
    EXPECT_EQ(Routine::fromJson(Json::parse(Json::write(full.toJson()))), full);

    // Just id and version are given. A null title or floors reads like a missing one, and the
    // defaults are cautious: status Proposed, recipient class unknown, draft and send allowed, and
    // NextCheck as the trigger.
    const Routine minimal = Routine::fromJson(Json::parse(R"({"id":"R-9","version":"v","title":null,"floors":null})"));
    const Routine expected("R-9", "v", "", RoutineTrigger{RoutineTrigger::NextCheck{}}, std::nullopt, {},
                           {ActionClass::Draft, ActionClass::Send}, {RecipientClass("unknown")},
                           Routine::Status::Proposed, {});
    EXPECT_EQ(minimal, expected);
    EXPECT_FALSE(minimal.toJson().contains("projectID"));
}

TEST(RoutineJson, RejectsMalformedMembers)
{
    // Defaults cover absent members, not wrong ones: an unknown action, floor or status word fails
    // the whole routine. A null version is refused although a null title is accepted. Recipient
    // classes as bare strings fail too, even though content() writes them that way.
    const QByteArray cases[] = {
        R"({"version":"v"})",
        R"({"id":"R","version":null})",
        R"({"id":"R","version":"v","allowedActions":["draft","publish"]})",
        R"({"id":"R","version":"v","floors":["rent"]})",
        R"({"id":"R","version":"v","status":"archived"})",
        R"({"id":"R","version":"v","trigger":{"nextCheck":{},"source":{"_0":"*","pattern":"x"}}})",
        R"({"id":"R","version":"v","recipientClasses":["tenant"]})",
        R"({"id":7,"version":"v"})",
    };
    for (const QByteArray &text : cases)
        EXPECT_FALSE(decodingError(text, false).isEmpty()) << text.constData();
}

} // namespace
} // namespace RoutineTestsFile
