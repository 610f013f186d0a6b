// The step record's tests and JSON form.
#include "CorvickCore/Domain/Step.hpp"

#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Domain/StepStatus.hpp"
#include "CorvickCore/Support/Coding.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QRegularExpression>

namespace Corvick {

using namespace Json;

namespace {
// Same order as StepKind's values. Stored steps carry these words, and fromJson has no fallback
// for a kind it cannot find here.
constexpr std::array<const char16_t *, 4> kindWords{u"draft", u"result", u"question", u"wait"};

// `$` must also allow a final CR, CRLF, NEL or U+2028/9 the way the ICU dialect does; PCRE2 would
// only allow a final "\n". (*ANY) makes every Unicode newline a newline.
const QRegularExpression &emailPattern()
{
    // Static, so the pattern is compiled on the first call and shared afterwards. It wants exactly
    // one @, no white space around it, and a last dot followed by at least two ASCII letters. The
    // Unicode option makes \s cover spaces beyond ASCII, such as the no-break space.
    static const QRegularExpression pattern(QStringLiteral(R"((*ANY)^[^@\s]+@[^@\s]+\.[A-Za-z]{2,}$)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}

const QRegularExpression &phonePattern()
{
    // The 10 to 16 characters after an optional plus include spaces, brackets, hyphens and dots,
    // so the range is not a count of digits: ten hyphens would match. That is why validRecipient
    // also asks phoneKey for a key.
    static const QRegularExpression pattern(QStringLiteral(R"((*ANY)^\+?[0-9 ()\-.]{10,16}$)"),
                                            QRegularExpression::UseUnicodePropertiesOption);
    return pattern;
}
} // namespace

QString toWord(StepKind kind)
{
    return Words::word(kindWords, kind);
}
std::optional<StepKind> stepKindFromWord(QStringView word)
{
    return Words::find<StepKind>(kindWords, word);
}

QJsonObject StepWait::toJson() const
{
    QJsonObject object{{QStringLiteral("partyID"), partyID},
                       {QStringLiteral("name"), name},
                       {QStringLiteral("asked"), asked},
                       {QStringLiteral("askedAt"), Fmt::dateValue(askedAt)},
                       {QStringLiteral("nudgeAt"), Fmt::dateValue(nudgeAt)},
                       {QStringLiteral("askStepID"), askStepID},
                       {QStringLiteral("channels"), channels}};
    // The fields from here on may be absent, and fromJson reads them as optional; the seven above
    // are required there.
    Fmt::putDate(object, QStringLiteral("resolvedAt"), resolvedAt);
    putOptional(object, QStringLiteral("answerMessageID"), answerMessageID);
    putOptional(object, QStringLiteral("answerQuote"), answerQuote);
    putOptional(object, QStringLiteral("nudgeStepID"), nudgeStepID);
    return object;
}

StepWait StepWait::fromJson(const QJsonObject &object)
{
    // Filled by position, so this list must follow the declared order of StepWait's fields.
    // Neighbours such as askedAt and nudgeAt are both dates, and exchanging them would go
    // unnoticed by the compiler.
    return {requireString(object, u"partyID"),
            requireString(object, u"name"),
            requireString(object, u"asked"),
            Fmt::requireDate(object, u"askedAt"),
            Fmt::requireDate(object, u"nudgeAt"),
            requireString(object, u"askStepID"),
            requireString(object, u"channels"),
            Fmt::optionalDate(object, u"resolvedAt"),
            optionalString(object, u"answerMessageID"),
            optionalString(object, u"answerQuote"),
            optionalString(object, u"nudgeStepID")};
}

// A failed step counts like a pending one, so a send that did not work comes back for a decision.
// A wait step never does, whatever its status.
bool Step::awaitsApproval() const
{
    // Most steps of a large folder are neither: their status is told apart by its length alone.
    return kind != StepKind::wait && (isStatus(status, StepStatus::pending) || isStatus(status, StepStatus::failed));
}

// Sent and doneByYou complete a step of any kind, but resolved does so only for a wait: a wait
// marked resolved gives true, a draft with the same status gives false.
bool Step::completesDependency() const
{
    const StepStatus word = stepStatusFromWord(status);
    if (word == StepStatus::sent || word == StepStatus::doneByYou)
        return true;
    return kind == StepKind::wait && word == StepStatus::resolved;
}

// Picks one of three tests by channel. Channels answered in their app come first, because their
// recipient need not look like an address or a number: a Slack step passes with any non-blank
// recipient and a conversationID starting "slack:", and fails without a conversationID. Email has
// its own pattern, and the remaining channels are treated as phone numbers.
bool Step::validRecipient(const Step &step)
{
    // Only this copy is trimmed; step.to keeps its spaces and tabs.
    const QString recipient = Text::trimSpacesAndTabs(step.to);
    // A reply answered in its app goes to the app's own conversation ("slack:…").
    if (traits(step.channel).answeredInItsApp)
        return !recipient.isEmpty() && step.conversationID &&
               step.conversationID->startsWith(toWord(step.channel) + QLatin1Char(':'));
    if (step.channel == Channel::email)
        return emailPattern().match(recipient).hasMatch();
    // Both halves are needed: the pattern limits characters and length, and phoneKey has to find a
    // usable number in what passed.
    return phonePattern().match(recipient).hasMatch() && phoneKey(recipient).has_value();
}

QJsonObject Step::toJson() const
{
    // These fourteen keys are the ones fromJson requires, so they are written even when the value
    // is empty. A field added later belongs among the optional ones below, or steps already stored
    // would fail to load. Status goes out as the string it came in as, so a word the program does
    // not know survives a load and save.
    QJsonObject object{
        {QStringLiteral("kind"), toWord(kind)},
        {QStringLiteral("revision"), revision},
        {QStringLiteral("dependsOn"), Coding::stringArray(dependsOn)},
        {QStringLiteral("sender"), sender},
        {QStringLiteral("destinations"), Coding::stringArray(destinations)},
        {QStringLiteral("conversationVersion"), conversationVersion},
        {QStringLiteral("id"), id},
        {QStringLiteral("channel"), toWord(channel)},
        {QStringLiteral("to"), to},
        {QStringLiteral("subject"), subject},
        {QStringLiteral("body"), body},
        {QStringLiteral("why"), why},
        {QStringLiteral("by"), by},
        {QStringLiteral("status"), status},
    };
    Fmt::putDate(object, QStringLiteral("proposedSendAt"), proposedSendAt);
    // Depends on the field alone and not on kind, so wait details are kept on a step of any kind.
    if (wait)
        object.insert(QStringLiteral("wait"), wait->toJson());
    putOptional(object, QStringLiteral("title"), title);
    putOptional(object, QStringLiteral("evidenceMessageID"), evidenceMessageID);
    putOptional(object, QStringLiteral("evidenceNote"), evidenceNote);
    // An empty map is still written, which keeps it distinct from no map at all.
    if (partyVersions)
        object.insert(QStringLiteral("partyVersions"), Coding::intMap(*partyVersions));
    if (partyActivityAt)
        object.insert(QStringLiteral("partyActivityAt"), Coding::dateMap(*partyActivityAt));
    putOptional(object, QStringLiteral("routineID"), routineID);
    putOptional(object, QStringLiteral("routineTriggerKey"), routineTriggerKey);
    putOptional(object, QStringLiteral("playbookRuleID"), playbookRuleID);
    putOptional(object, QStringLiteral("newRecipient"), newRecipient);
    putOptional(object, QStringLiteral("conversationID"), conversationID);
    putOptional(object, QStringLiteral("error"), error);
    putOptional(object, QStringLiteral("loopID"), loopID);
    putOptional(object, QStringLiteral("runID"), runID);
    Fmt::putDate(object, QStringLiteral("createdAt"), createdAt);
    Fmt::putDate(object, QStringLiteral("decidedAt"), decidedAt);
    return object;
}

// Undoes toJson field by field, by name, so the order of lines carries no meaning. The round trip
// is exact except for an unrecognised channel word, which loads as text and is written back as
// text at the next save.
Step Step::fromJson(const QJsonObject &object)
{
    Step step;
    step.proposedSendAt = Fmt::optionalDate(object, u"proposedSendAt");
    if (auto wait = optionalObject(object, u"wait"))
        step.wait = StepWait::fromJson(*wait);
    step.title = optionalString(object, u"title");
    step.evidenceMessageID = optionalString(object, u"evidenceMessageID");
    step.evidenceNote = optionalString(object, u"evidenceNote");
    // The last argument chooses how values are read and must pair with the writer in toJson:
    // readIntMap with intMap here, readDateMap with dateMap for partyActivityAt.
    step.partyVersions = Coding::optionalMap(object, u"partyVersions", Coding::readIntMap);
    step.partyActivityAt = Coding::optionalMap(object, u"partyActivityAt", Coding::readDateMap);
    step.routineID = optionalString(object, u"routineID");
    step.routineTriggerKey = optionalString(object, u"routineTriggerKey");
    step.playbookRuleID = optionalString(object, u"playbookRuleID");
    step.newRecipient = optionalBool(object, u"newRecipient");
    // Unlike the channel, the kind has no substitute value, as awaitsApproval and
    // completesDependency both branch on it.
    step.kind = requireEnum<StepKind>(object, u"kind", stepKindFromWord);
    step.revision = requireInt(object, u"revision");
    step.dependsOn = requireStrings(object, u"dependsOn");
    step.sender = requireString(object, u"sender");
    step.destinations = requireStrings(object, u"destinations");
    step.conversationID = optionalString(object, u"conversationID");
    step.conversationVersion = requireInt(object, u"conversationVersion");
    step.id = requireString(object, u"id");
    // Earlier versions kept the agent's own word for a draft's channel. Such a step reads as the text
    // the screens and senders took it for, rather than leaving the whole store unreadable.
    step.channel = channelFromWord(requireString(object, u"channel")).value_or(Channel::text);
    step.to = requireString(object, u"to");
    step.subject = requireString(object, u"subject");
    step.body = requireString(object, u"body");
    step.why = requireString(object, u"why");
    step.by = requireString(object, u"by");
    // Kept as text and not checked here; the status tests above interpret it when they are called.
    step.status = requireString(object, u"status");
    step.error = optionalString(object, u"error");
    step.loopID = optionalString(object, u"loopID");
    step.runID = optionalString(object, u"runID");
    step.createdAt = Fmt::optionalDate(object, u"createdAt");
    step.decidedAt = Fmt::optionalDate(object, u"decidedAt");
    return step;
}

} // namespace Corvick
