// JSON forms of the send records.
#include "CorvickCore/Domain/SendRecords.hpp"

#include "CorvickCore/Domain/Source.hpp"
#include "CorvickCore/Support/Clock.hpp"
#include "CorvickCore/Support/Coding.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "PolicyKit/PayloadHash.hpp"

namespace Corvick {

using namespace Json;

namespace {
constexpr std::array<const char16_t *, 7> provenanceWords{
    u"userWords", u"approvedMemory", u"vaultRules", u"message", u"email", u"web", u"toolOutput"};
// Listed in the order of SendOutcome's values, since nothing else ties a word to its value:
// accepted is 0, failed 1, unknown 2. Stored attempts hold these spellings, so a changed word no
// longer matches older records.
constexpr std::array<const char16_t *, 3> outcomeWords{u"accepted", u"failed", u"unknown"};
// Position links these words to HeldSend::State in the same way: needsYou is value 5 and so stands
// sixth. A new state has to go in at the same place in both lists.
constexpr std::array<const char16_t *, 6> heldStateWords{u"holding", u"releasing", u"cancelled",
                                                         u"sent",    u"failed",    u"needsYou"};
constexpr std::array<const char16_t *, 2> heldKindWords{u"undoHold", u"scheduled"};

// Keeps an absent list apart from an empty one: without the key the result is nullopt, with an
// empty array it is a list of no entries.
std::optional<QList<PolicyKit::ProvenanceEntry>> optionalProvenance(const QJsonObject &object)
{
    const auto array = optionalArray(object, u"sourceProvenance");
    if (!array)
        return std::nullopt;
    QList<PolicyKit::ProvenanceEntry> entries;
    // The kit reports a bad entry with its own error type. Rethrowing it as JsonError with the
    // same description spares readers of a SendRequest from catching both, and one bad entry gives
    // up the whole list.
    try {
        for (const QJsonValue &element : *array)
            entries.append(PolicyKit::ProvenanceEntry::fromJson(element));
    } catch (const PolicyKit::Json::Error &error) {
        throw JsonError(error.description());
    }
    return entries;
}
} // namespace

QString toWord(SendOutcome outcome)
{
    return Words::word(outcomeWords, outcome);
}
std::optional<SendOutcome> sendOutcomeFromWord(QStringView word)
{
    return Words::find<SendOutcome>(outcomeWords, word);
}
QString toWord(HeldSend::State state)
{
    return Words::word(heldStateWords, state);
}
std::optional<HeldSend::State> heldStateFromWord(QStringView word)
{
    return Words::find<HeldSend::State>(heldStateWords, word);
}
QString toWord(HeldSend::Kind kind)
{
    return Words::word(heldKindWords, kind);
}
std::optional<HeldSend::Kind> heldKindFromWord(QStringView word)
{
    return Words::find<HeldSend::Kind>(heldKindWords, word);
}

// Its fields are those of `payload()`.
QJsonObject SendRequest::envelope() const
{
    // What is left out matters as much as what is in. A new status, why or sourceProvenance leaves
    // the envelope as it was, while moving revision from 2 to 3 changes it even when the body is
    // the same. Adding or renaming a key changes the hash of an unchanged step, so hashes stored
    // earlier would no longer match.
    QJsonObject object{
        {QStringLiteral("stepID"), step.id},
        {QStringLiteral("revision"), step.revision},
        {QStringLiteral("channel"), toWord(step.channel)},
        {QStringLiteral("action"), action},
        {QStringLiteral("sender"), step.sender},
        {QStringLiteral("to"), step.to},
        {QStringLiteral("destinations"), Coding::stringArray(step.destinations)},
        {QStringLiteral("subject"), step.subject},
        {QStringLiteral("body"), step.body},
    };
    putOptional(object, QStringLiteral("loopID"), step.loopID);
    putOptional(object, QStringLiteral("conversationID"), step.conversationID);
    putOptional(object, QStringLiteral("mailReplyID"), mailReplyID);
    putOptional(object, QStringLiteral("newRecipient"), step.newRecipient);
    return object;
}

// Hashes a freshly built envelope on each call and keeps no cached value, so an edit to the step
// shows at once. The kit's JSON error leaves here as JsonError.
QString SendRequest::hash() const
{
    try {
        return PolicyKit::PayloadHash::of(envelope());
    } catch (const PolicyKit::Json::Error &error) {
        throw JsonError(error.description());
    }
}

// Stores the whole step, not the flat envelope, so that fromJson can rebuild the request and work
// out its hash again from the step's own fields.
QJsonObject SendRequest::toJson() const
{
    QJsonObject object{{QStringLiteral("step"), step.toJson()}, {QStringLiteral("action"), action}};
    putOptional(object, QStringLiteral("mailReplyID"), mailReplyID);
    // Tests for presence, not for entries: an empty list is written as an empty array and reads
    // back as a list, not as nullopt.
    if (sourceProvenance)
        object.insert(QStringLiteral("sourceProvenance"), Coding::toArray(*sourceProvenance));
    return object;
}

SendRequest SendRequest::fromJson(const QJsonObject &object)
{
    return {Step::fromJson(requireObject(object, u"step")), requireString(object, u"action"),
            optionalString(object, u"mailReplyID"), optionalProvenance(object)};
}

// Leaves request, reconciledAt and reconciledOutcome empty for the caller to fill. An attempt made
// with the outcome unknown therefore starts out unsettled.
SendAttempt SendAttempt::make(QString stepID, qint64 revision, std::optional<QString> providerID, Outcome outcome,
                              std::optional<QString> error)
{
    SendAttempt attempt;
    attempt.id = Text::newIdentifier();
    attempt.stepID = std::move(stepID);
    attempt.revision = revision;
    attempt.providerID = std::move(providerID);
    attempt.outcome = outcome;
    attempt.at = Clock::system().now();
    attempt.error = std::move(error);
    return attempt;
}

QJsonObject SendAttempt::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("stepID"), stepID},
                       {QStringLiteral("revision"), revision},
                       {QStringLiteral("outcome"), toWord(outcome)},
                       {QStringLiteral("at"), Fmt::dateValue(at)}};
    if (request)
        object.insert(QStringLiteral("request"), request->toJson());
    Fmt::putDate(object, QStringLiteral("reconciledAt"), reconciledAt);
    // Written independently of reconciledAt. Only the date settles an unknown attempt, because
    // unsettled() does not look at this outcome.
    if (reconciledOutcome)
        object.insert(QStringLiteral("reconciledOutcome"), toWord(*reconciledOutcome));
    putOptional(object, QStringLiteral("providerID"), providerID);
    putOptional(object, QStringLiteral("error"), error);
    return object;
}

// Judges each attempt by itself, so a later success does not clear an earlier doubt: an unknown,
// unreconciled attempt for s1 followed by an accepted one still yields s1. As the result is a set,
// several such attempts give the step once.
QSet<QString> unsettledSteps(const QList<SendAttempt> &attempts)
{
    QSet<QString> steps;
    for (const SendAttempt &attempt : attempts)
        if (attempt.unsettled())
            steps.insert(attempt.stepID);
    return steps;
}

SendAttempt SendAttempt::fromJson(const QJsonObject &object)
{
    SendAttempt attempt;
    if (auto request = optionalObject(object, u"request"))
        attempt.request = SendRequest::fromJson(*request);
    attempt.reconciledAt = Fmt::optionalDate(object, u"reconciledAt");
    attempt.reconciledOutcome = optionalEnum<Outcome>(object, u"reconciledOutcome", sendOutcomeFromWord);
    attempt.id = requireString(object, u"id");
    attempt.stepID = requireString(object, u"stepID");
    attempt.revision = requireInt(object, u"revision");
    attempt.providerID = optionalString(object, u"providerID");
    attempt.outcome = requireEnum<Outcome>(object, u"outcome", sendOutcomeFromWord);
    attempt.at = Fmt::requireDate(object, u"at");
    attempt.error = optionalString(object, u"error");
    return attempt;
}

QJsonObject Approval::toJson() const
{
    QJsonObject object{{QStringLiteral("stepID"), stepID},
                       {QStringLiteral("revision"), revision},
                       {QStringLiteral("conversationVersion"), conversationVersion}};
    putOptional(object, QStringLiteral("payloadHash"), payloadHash);
    return object;
}

// Filled by position in the order of the struct, where payloadHash comes first. Revision and
// conversationVersion are both qint64, so exchanging them would compile and bind the approval to
// the wrong numbers.
Approval Approval::fromJson(const QJsonObject &object)
{
    return {optionalString(object, u"payloadHash"), requireString(object, u"stepID"), requireInt(object, u"revision"),
            requireInt(object, u"conversationVersion")};
}

// Serves as the default initialiser of id, so a newly constructed HeldSend has an identifier of
// its own, while a copy keeps the one it was copied from.
QString HeldSend::newId()
{
    return Text::newIdentifier();
}

QJsonObject HeldSend::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id},
                       {QStringLiteral("stepID"), stepID},
                       {QStringLiteral("revision"), revision},
                       {QStringLiteral("payloadHash"), payloadHash},
                       {QStringLiteral("heldSince"), Fmt::dateValue(heldSince)},
                       {QStringLiteral("releaseAt"), Fmt::dateValue(releaseAt)},
                       {QStringLiteral("state"), toWord(state)}};
    putOptional(object, QStringLiteral("routineID"), routineID);
    putOptional(object, QStringLiteral("routineVersion"), routineVersion);
    putOptional(object, QStringLiteral("error"), error);
    Fmt::putDate(object, QStringLiteral("sentAt"), sentAt);
    // Writes storedKind and not kind(), which would turn an absent kind into undoHold. The record
    // read back would then differ under ==, as that compares the optional itself.
    if (storedKind)
        object.insert(QStringLiteral("kind"), toWord(*storedKind));
    if (approval)
        object.insert(QStringLiteral("approval"), approval->toJson());
    return object;
}

HeldSend HeldSend::fromJson(const QJsonObject &object)
{
    // Construction already draws a new identifier; the stored one must replace it, or the held
    // send would change identity with each load.
    HeldSend held;
    held.id = requireString(object, u"id");
    held.stepID = requireString(object, u"stepID");
    held.revision = requireInt(object, u"revision");
    held.payloadHash = requireString(object, u"payloadHash");
    held.routineID = optionalString(object, u"routineID");
    held.routineVersion = optionalString(object, u"routineVersion");
    held.heldSince = Fmt::requireDate(object, u"heldSince");
    held.releaseAt = Fmt::requireDate(object, u"releaseAt");
    held.state = requireEnum<State>(object, u"state", heldStateFromWord);
    held.error = optionalString(object, u"error");
    held.sentAt = Fmt::optionalDate(object, u"sentAt");
    held.storedKind = optionalEnum<Kind>(object, u"kind", heldKindFromWord);
    if (auto approval = optionalObject(object, u"approval"))
        held.approval = Approval::fromJson(*approval);
    return held;
}

// Looks the id up in lower case, so "IMESSAGE" also gives "Messages". The fallback works on the id
// as given and keeps the case of its remaining letters.
QString SourceFreshness::displayName(const QString &id)
{
    const QString lower = id.toLower();
    if (const std::optional<Source> source = sourceFromWord(lower))
        return QString::fromUtf16(traits(*source).name);
    // The project file's health sits beside the sources' under an id of its own.
    if (lower == u"projects")
        return QStringLiteral("Projects");
    // Takes a whole visible character, which can span several code units. The rest is cut by the
    // length before upper-casing, because that can lengthen the text: "ß" becomes "SS", yet only
    // one unit of the id has been used.
    const QString first = Text::graphemePrefix(id, 1);
    return first.toUpper() + id.mid(first.size());
}

// Unknown ids compare by their fallback names: "feed" and "Feed" are the same, "myFeed" and
// "myfeed" are not, because only the first character is changed.
bool SourceFreshness::sameSource(const QString &a, const QString &b)
{
    return displayName(a) == displayName(b);
}

QJsonObject SourceFreshness::toJson() const
{
    QJsonObject object{{QStringLiteral("id"), id}};
    putOptional(object, QStringLiteral("collectionNote"), collectionNote);
    Fmt::putDate(object, QStringLiteral("lastSuccessAt"), lastSuccessAt);
    putOptional(object, QStringLiteral("lastError"), lastError);
    Fmt::putDate(object, QStringLiteral("lastErrorAt"), lastErrorAt);
    return object;
}

SourceFreshness SourceFreshness::fromJson(const QJsonObject &object)
{
    return {requireString(object, u"id"), optionalString(object, u"collectionNote"),
            Fmt::optionalDate(object, u"lastSuccessAt"), optionalString(object, u"lastError"),
            Fmt::optionalDate(object, u"lastErrorAt")};
}

} // namespace Corvick
