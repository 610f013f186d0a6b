// The job record's derived values and JSON form.
#include "CorvickCore/Domain/Loop.hpp"

#include "CorvickCore/Domain/FlagLayer.hpp"
#include "CorvickCore/Support/Clock.hpp"
#include "CorvickCore/Support/Coding.hpp"
#include "CorvickCore/Support/Foundation.hpp"

namespace Corvick {

using namespace Json;

namespace {
constexpr std::array<const char16_t *, 8> stateWords{u"needsYou", u"working",       u"needsInput", u"readyForYou",
                                                     u"sent",     u"waitingOnThem", u"promised",   u"done"};
constexpr std::array<const char16_t *, 8> stateLabels{
    u"Needs you", u"Working", u"Needs input", u"Ready for you", u"Sent", u"Waiting on them", u"Promised", u"Done"};
constexpr std::array<const char16_t *, 4> originWords{u"message", u"calendar", u"composer", u"legacy"};
constexpr std::array<const char16_t *, 3> urgencyWords{u"normal", u"high", u"priority"};
constexpr std::array<const char16_t *, 5> guideWords{u"alreadyDone", u"wrongPerson", u"wait", u"different",
                                                     u"freeText"};
constexpr std::array<const char16_t *, 5> linkedWords{u"sender", u"place", u"mentioned", u"agent", u"user"};
constexpr std::array<const char16_t *, 2> statusWords{u"open", u"done"};
} // namespace

QString toWord(LoopState state)
{
    return Words::word(stateWords, state);
}
std::optional<LoopState> loopStateFromWord(QStringView word)
{
    return Words::find<LoopState>(stateWords, word);
}
QString label(LoopState state)
{
    return Words::word(stateLabels, state);
}
QString toWord(LoopOrigin origin)
{
    return Words::word(originWords, origin);
}
std::optional<LoopOrigin> loopOriginFromWord(QStringView word)
{
    return Words::find<LoopOrigin>(originWords, word);
}
QString toWord(Urgency urgency)
{
    return Words::word(urgencyWords, urgency);
}
std::optional<Urgency> urgencyFromWord(QStringView word)
{
    return Words::find<Urgency>(urgencyWords, word);
}
int rank(Urgency urgency)
{
    return 2 - int(urgency);
}
QString toWord(GuideKind kind)
{
    return Words::word(guideWords, kind);
}
std::optional<GuideKind> guideKindFromWord(QStringView word)
{
    return Words::find<GuideKind>(guideWords, word);
}
QString toWord(LoopParty::LinkedBy linkedBy)
{
    return Words::word(linkedWords, linkedBy);
}
std::optional<LoopParty::LinkedBy> linkedByFromWord(QStringView word)
{
    return Words::find<LoopParty::LinkedBy>(linkedWords, word);
}
QString toWord(Loop::Status status)
{
    return Words::word(statusWords, status);
}
std::optional<Loop::Status> loopStatusFromWord(QStringView word)
{
    return Words::find<Loop::Status>(statusWords, word);
}

QString LoopParty::newId()
{
    return Text::newIdentifier();
}

QJsonObject LoopParty::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("linkedBy"), toWord(linkedBy)},
                       {QStringLiteral("confidence"), confidence},
                       {QStringLiteral("confirmed"), confirmed},
                       {QStringLiteral("removed"), removed}};
    putOptional(object, QStringLiteral("personID"), personID);
    putOptional(object, QStringLiteral("endpointID"), endpointID);
    if (role)
        object.insert(QStringLiteral("role"), toWord(*role));
    return object;
}

LoopParty LoopParty::fromJson(const QJsonObject &object)
{
    LoopParty party;
    party.id = requireString(object, u"id");
    party.personID = optionalString(object, u"personID");
    party.endpointID = optionalString(object, u"endpointID");
    party.name = requireString(object, u"name");
    party.role = optionalEnum<Relationship::Role>(object, u"role", roleFromWord);
    party.linkedBy = requireEnum<LinkedBy>(object, u"linkedBy", linkedByFromWord);
    party.confidence = requireDouble(object, u"confidence");
    party.confirmed = requireBool(object, u"confirmed");
    party.removed = requireBool(object, u"removed");
    return party;
}

QString LoopGuidance::newId()
{
    return Text::newIdentifier();
}

QJsonObject LoopGuidance::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("text"), text},
                       {QStringLiteral("kind"), toWord(kind)},
                       {QStringLiteral("at"), Fmt::dateValue(at)}};
    putOptional(object, QStringLiteral("stepID"), stepID);
    return object;
}

LoopGuidance LoopGuidance::fromJson(const QJsonObject &object)
{
    LoopGuidance note;
    note.id = requireString(object, u"id");
    note.text = requireString(object, u"text");
    note.kind = requireEnum<GuideKind>(object, u"kind", guideKindFromWord);
    note.stepID = optionalString(object, u"stepID");
    note.at = Fmt::requireDate(object, u"at");
    return note;
}

QList<LoopParty> Loop::allParties() const
{
    return parties.value_or(QList<LoopParty>());
}

QList<LoopParty> Loop::activeParties() const
{
    QList<LoopParty> active = allParties();
    active.removeIf([](const LoopParty &party) { return party.removed; });
    return active;
}

QList<LoopParty> Loop::confirmedParties() const
{
    QList<LoopParty> confirmed = activeParties();
    confirmed.removeIf([](const LoopParty &party) { return !party.confirmed; });
    return confirmed;
}

bool Loop::isVisible(const QDateTime &now) const
{
    return FlagLayer::isVisible(*this, now);
}

bool Loop::isOpen(const QDateTime &now) const
{
    return FlagLayer::isOpen(*this, now);
}

bool Loop::isSnoozed(const QDateTime &now) const
{
    return FlagLayer::isSnoozed(*this, now);
}

bool Loop::isVisible() const
{
    return isVisible(Clock::system().now());
}
bool Loop::isOpen() const
{
    return isOpen(Clock::system().now());
}
bool Loop::isSnoozed() const
{
    return isSnoozed(Clock::system().now());
}

bool Loop::canSend() const
{
    return FlagLayer::canSend(*this);
}

QJsonObject Loop::toJson() const
{
    QJsonObject object{
        {QStringLiteral("state"), toWord(state)},
        {QStringLiteral("origin"), toWord(origin)},
        {QStringLiteral("doneCondition"), doneCondition},
        {QStringLiteral("action"), action},
        {QStringLiteral("handler"), handler},
        {QStringLiteral("triggers"), Coding::stringArray(triggers)},
        {QStringLiteral("conversationIDs"), Coding::stringArray(conversationIDs)},
        {QStringLiteral("lastSeenActivityVersion"), lastSeenActivityVersion},
    };
    putOptional(object, QStringLiteral("scheduledTask"), scheduledTask);
    if (whenKind)
        object.insert(QStringLiteral("whenKind"), toWord(*whenKind));
    putOptional(object, QStringLiteral("whenEvidence"), whenEvidence);
    putOptional(object, QStringLiteral("whenDateOnly"), whenDateOnly);
    if (parties)
        object.insert(QStringLiteral("parties"), Coding::toArray(*parties));
    if (guidance)
        object.insert(QStringLiteral("guidance"), Coding::toArray(*guidance));
    putOptional(object, QStringLiteral("pendingGuidanceID"), pendingGuidanceID);
    putOptional(object, QStringLiteral("subjectText"), subjectText);
    Fmt::putDate(object, QStringLiteral("evaluatedAt"), evaluatedAt);
    if (evaluatedVersions)
        object.insert(QStringLiteral("evaluatedVersions"), Coding::intMap(*evaluatedVersions));
    if (declinedConversationIDs)
        object.insert(QStringLiteral("declinedConversationIDs"), Coding::stringArray(*declinedConversationIDs));
    if (actionReason)
        object.insert(QStringLiteral("actionReason"), actionReason->toJson());
    putOptional(object, QStringLiteral("personID"), personID);
    putOptional(object, QStringLiteral("projectID"), projectID);
    putOptional(object, QStringLiteral("placeID"), placeID);
    Fmt::putDate(object, QStringLiteral("dueAt"), dueAt);
    Fmt::putDate(object, QStringLiteral("nextCheckAt"), nextCheckAt);
    putOptional(object, QStringLiteral("legacyFlagID"), legacyFlagID);
    if (proposals)
        object.insert(QStringLiteral("proposals"), Coding::toArray(*proposals));
    FlagLayer::write(*this, object);
    return object;
}

Loop Loop::fromJson(const QJsonObject &object)
{
    Loop loop;
    loop.scheduledTask = optionalBool(object, u"scheduledTask");
    loop.whenKind = optionalEnum<WhenKind>(object, u"whenKind", whenKindFromWord);
    loop.whenEvidence = optionalString(object, u"whenEvidence");
    loop.whenDateOnly = optionalBool(object, u"whenDateOnly");
    loop.parties = Coding::optionalList<LoopParty>(object, u"parties");
    loop.guidance = Coding::optionalList<LoopGuidance>(object, u"guidance");
    loop.pendingGuidanceID = optionalString(object, u"pendingGuidanceID");
    loop.subjectText = optionalString(object, u"subjectText");
    loop.evaluatedAt = Fmt::optionalDate(object, u"evaluatedAt");
    loop.evaluatedVersions = Coding::optionalMap(object, u"evaluatedVersions", Coding::readIntMap);
    loop.declinedConversationIDs = optionalStrings(object, u"declinedConversationIDs");
    if (auto reason = optionalObject(object, u"actionReason"))
        loop.actionReason = ActionReason::fromJson(*reason);
    loop.state = requireEnum<LoopState>(object, u"state", loopStateFromWord);
    loop.origin = requireEnum<LoopOrigin>(object, u"origin", loopOriginFromWord);
    loop.personID = optionalString(object, u"personID");
    loop.projectID = optionalString(object, u"projectID");
    loop.placeID = optionalString(object, u"placeID");
    loop.dueAt = Fmt::optionalDate(object, u"dueAt");
    loop.nextCheckAt = Fmt::optionalDate(object, u"nextCheckAt");
    loop.doneCondition = requireString(object, u"doneCondition");
    loop.action = requireString(object, u"action");
    loop.handler = requireString(object, u"handler");
    loop.triggers = requireStrings(object, u"triggers");
    loop.conversationIDs = requireStrings(object, u"conversationIDs");
    loop.lastSeenActivityVersion = requireInt(object, u"lastSeenActivityVersion");
    loop.legacyFlagID = optionalString(object, u"legacyFlagID");
    FlagLayer::read(loop, object, loopStatusFromWord);
    loop.proposals = Coding::optionalList<Step>(object, u"proposals");
    return loop;
}

} // namespace Corvick
