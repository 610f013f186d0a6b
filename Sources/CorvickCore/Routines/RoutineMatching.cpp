#include "CorvickCore/Routines/RoutineMatching.hpp"

#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QSet>

namespace Corvick::RoutineMatching {

namespace {

using PolicyKit::RecipientClass;

QString normalizedAddress(const QString &address)
{
    return Endpoint(QString(), Endpoint::kindFor(address), address).normalizedValue();
}

// An address normalised to nothing (no digits, no "@") is nobody in particular.
bool sameRecipient(const QString &normalizedRecipient, const Endpoint &endpoint)
{
    return !normalizedRecipient.isEmpty() && endpoint.normalizedValue() == normalizedRecipient;
}

bool ownsRecipient(const Person &person, const QString &normalizedRecipient)
{
    return std::any_of(person.endpoints.cbegin(), person.endpoints.cend(),
                       [&](const Endpoint &endpoint) { return sameRecipient(normalizedRecipient, endpoint); });
}

bool isBusy(const Step &step)
{
    if (step.kind != StepKind::wait && (step.status == u"pending" || step.status == u"failed"))
        return true;
    return step.status == u"sending" || step.status == u"stale";
}

QDateTime latestOrPast(const std::optional<QDateTime> &at)
{
    return at.value_or(Fmt::distantPast());
}

} // namespace

QList<RecipientClass> recipientClasses(const Store &store, const QString &recipient, const Loop &loop)
{
    const QString wanted = normalizedAddress(recipient);
    QSet<QString> knownPeople;
    for (const Project &project : store.projects().projects)
        for (const Person &person : project.people)
            if (ownsRecipient(person, wanted))
                knownPeople.insert(person.id);

    QList<RecipientClass> classes;
    const auto add = [&](Relationship::Role role) {
        const RecipientClass cls(toWord(role));
        if (!classes.contains(cls))
            classes.append(cls);
    };
    for (const LoopParty &party : loop.confirmedParties()) {
        bool taken = party.personID && knownPeople.contains(*party.personID);
        if (!taken && party.endpointID) {
            for (const Endpoint &endpoint : store.endpoints()) {
                if (endpoint.id == *party.endpointID) {
                    taken = sameRecipient(wanted, endpoint);
                    break;
                }
            }
        }
        if (taken && party.role)
            add(*party.role);
    }
    if (loop.projectID) {
        for (const Project &project : store.projects().projects) {
            if (project.id != *loop.projectID)
                continue;
            for (const Person &person : project.people) {
                if (!ownsRecipient(person, wanted))
                    continue;
                for (const Relationship &relationship : person.relationships)
                    if (relationship.projectID == loop.projectID)
                        add(relationship.role);
            }
        }
    }
    if (classes.isEmpty())
        classes.append(RecipientClass(QStringLiteral("unknown")));
    return classes;
}

QString triggerKey(const Loop &loop)
{
    // The store keeps whole seconds; a fraction here would change the key after a reload and seed
    // the same reply again.
    return Text::numberText(double(loop.lastInboundAt.toSecsSinceEpoch())) + QLatin1Char('|') + loop.lastMessage;
}

void seedRoutineReply(Store &store, const PolicyKit::Routine &routine, const QString &loopID, const QDateTime &now)
{
    const QString handler = QStringLiteral("routine:") + routine.id();
    const Loop *loop = nullptr;
    for (const Loop &candidate : store.loops()) {
        if (candidate.id == loopID && candidate.handler == handler) {
            loop = &candidate;
            break;
        }
    }
    if (!loop)
        return;
    for (const Step &step : store.steps())
        if (step.loopID == loopID && isBusy(step))
            return;
    const QString prefix = QStringLiteral("Reply: ");
    const auto rule = std::find_if(routine.rules.cbegin(), routine.rules.cend(),
                                   [&](const QString &text) { return text.startsWith(prefix); });
    if (rule == routine.rules.cend())
        return;
    const QString reply = rule->mid(prefix.size());

    const Conversation *chosen = nullptr;
    for (const Conversation &conversation : store.conversations()) {
        if (!loop->conversationIDs.contains(conversation.id) || conversation.isGroup)
            continue;
        const bool hasContact = std::any_of(
            conversation.participantIDs.cbegin(), conversation.participantIDs.cend(),
            [&](const QString &id) { return Endpoint::matchesRecipient(loop->handle, id, store.endpoints()); });
        if (!hasContact)
            continue;
        if (!chosen || latestOrPast(conversation.lastActivityAt) > latestOrPast(chosen->lastActivityAt))
            chosen = &conversation;
    }
    if (!chosen)
        return;

    const QString key = triggerKey(*loop);
    for (const Step &step : store.steps()) {
        if (step.loopID != loopID || step.routineID != routine.id() || step.conversationID != chosen->id)
            continue;
        if (step.routineTriggerKey ? *step.routineTriggerKey == key
                                   : step.conversationVersion == chosen->activityVersion)
            return;
    }

    Step step;
    step.id = Text::newIdentifier();
    step.kind = StepKind::draft;
    step.revision = 1;
    step.status = QStringLiteral("pending");
    step.by = QStringLiteral("Routine");
    step.why = routine.title;
    step.body = reply;
    step.to = loop->handle;
    step.destinations = {loop->handle};
    step.channel = chosen->channel == Source::mail ? QStringLiteral("email") : QStringLiteral("text");
    step.sender = chosen->account;
    step.conversationID = chosen->id;
    step.conversationVersion = chosen->activityVersion;
    step.routineID = routine.id();
    step.routineTriggerKey = key;
    step.loopID = loopID;
    step.partyVersions = store.partyVersions(*loop);
    step.partyActivityAt = store.partyActivity(*loop);
    step.createdAt = now;
    store.editSteps([&](QList<Step> &steps) { steps.append(std::move(step)); });
}

QRegularExpression wordPattern(const QString &pattern)
{
    // Every character is written as its code point, so nothing in the phrase can act as syntax.
    QString escaped;
    for (const char32_t codePoint : pattern.normalized(QString::NormalizationForm_C).toUcs4()) {
        if ((codePoint >= u'a' && codePoint <= u'z') || (codePoint >= u'A' && codePoint <= u'Z') ||
            (codePoint >= u'0' && codePoint <= u'9'))
            escaped += QChar(char16_t(codePoint));
        else
            escaped += QStringLiteral("\\x{%1}").arg(quint32(codePoint), 0, 16);
    }
    return QRegularExpression(QStringLiteral("(?<![\\p{L}\\p{N}_])") + escaped + QStringLiteral("(?![\\p{L}\\p{N}_])"),
                              QRegularExpression::CaseInsensitiveOption |
                                  QRegularExpression::UseUnicodePropertiesOption);
}

bool matchesWords(const QString &pattern, const QString &text)
{
    if (Text::isBlank(pattern))
        return false;
    return wordPattern(pattern).match(text.normalized(QString::NormalizationForm_C)).hasMatch();
}

} // namespace Corvick::RoutineMatching
