#include "CorvickCore/Routines/RoutineMatching.hpp"

#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Routines/RoutineAttach.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreParties.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QSet>

#include <algorithm>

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
    if (step.awaitsApproval())
        return true;
    const StepStatus status = StepLifecycle::status(step);
    return status == StepStatus::sending || status == StepStatus::stale;
}

QDateTime latestOrPast(const std::optional<QDateTime> &at)
{
    return at.value_or(Fmt::distantPast());
}

// The trigger's clock time today in `zone`: a time a clock change skips moves forward to the first
// time that exists.
std::optional<QDateTime> scheduledToday(const QDate &day, int hour, int minute, const QTimeZone &zone)
{
    const QTime time(hour, minute);
    if (!time.isValid())
        return std::nullopt;
    for (int shift = 0; shift <= 180; ++shift) {
        const QDateTime candidate(day, time.addSecs(shift * 60), zone);
        if (candidate.isValid() && candidate.date() == day && candidate.time() == time.addSecs(shift * 60))
            return candidate;
    }
    return std::nullopt;
}

struct MatchPass
{
    Store &store;
    QDateTime now;
    QTimeZone zone;
    QDateTime localNow;
    // One compiled expression per source pattern for the whole pass.
    QHash<QString, QRegularExpression> patterns;

    bool sourceMatches(const PolicyKit::RoutineTrigger::Source &trigger, const Loop &loop, const QString &lastMessage)
    {
        if (trigger.source != u"*" && trigger.source != toWord(loop.source))
            return false;
        if (Text::isBlank(trigger.pattern))
            return false;
        auto found = patterns.constFind(trigger.pattern);
        if (found == patterns.cend())
            found = patterns.insert(trigger.pattern, wordPattern(trigger.pattern));
        return found->match(lastMessage).hasMatch();
    }

    bool scheduleMatches(const PolicyKit::RoutineTrigger::Schedule &trigger, const Loop &loop) const
    {
        if (loop.source != Source::calendar)
            return false;
        const QDate today = localNow.date();
        // Stored weekdays count from Sunday = 1; QDate's from Monday = 1.
        if (trigger.weekday && *trigger.weekday != today.dayOfWeek() % 7 + 1)
            return false;
        const auto scheduled = scheduledToday(today, trigger.hour, trigger.minute, zone);
        if (!scheduled || *scheduled > now)
            return false;
        const QDateTime after = store.lastCheck() ? *store.lastCheck() : today.startOfDay(zone);
        return *scheduled > after;
    }

    bool contextMatches(const PolicyKit::Routine &routine, const PolicyKit::RoutineTrigger::Context &trigger,
                        const Loop &loop) const
    {
        if (!trigger.requestType || (!routine.projectID && !trigger.placeAddress))
            return false;
        const auto frame = store.frames().constFind(loop.id);
        if (frame == store.frames().cend() || !frame->requestType ||
            toWord(frame->requestType->value) != *trigger.requestType)
            return false;
        if (!trigger.placeAddress)
            return true;
        if (!loop.placeID)
            return false;
        for (const Project &project : store.projects().projects)
            for (const Place &place : project.places)
                if (place.id == *loop.placeID)
                    return Text::equalFolded(place.address, *trigger.placeAddress);
        return false;
    }

    bool triggerMatches(const PolicyKit::Routine &routine, const Loop &loop, const QString &lastMessage)
    {
        using PolicyKit::RoutineTrigger;
        const auto &value = routine.trigger.value;
        if (const auto *source = std::get_if<RoutineTrigger::Source>(&value))
            return sourceMatches(*source, loop, lastMessage);
        if (const auto *schedule = std::get_if<RoutineTrigger::Schedule>(&value))
            return scheduleMatches(*schedule, loop);
        if (const auto *context = std::get_if<RoutineTrigger::Context>(&value))
            return contextMatches(routine, *context, loop);
        if (std::holds_alternative<RoutineTrigger::NextCheck>(value))
            return loop.state == LoopState::waitingOnThem && loop.nextCheckAt && *loop.nextCheckAt <= now;
        return false; // repeating routines fire on their own schedule
    }
};

bool anyActive(const QList<PolicyKit::Routine> &routines)
{
    return std::any_of(routines.cbegin(), routines.cend(), [](const PolicyKit::Routine &routine) {
        return routine.status == PolicyKit::Routine::Status::Active;
    });
}

} // namespace

void matchRoutines(Store &store, const QDateTime &now)
{
    // Without an active routine no job can match: the walk over the jobs is skipped.
    if (anyActive(store.routines()))
        matchRoutines(store, now, QTimeZone::systemTimeZone());
}

void matchRoutines(Store &store, const QDateTime &now, const QTimeZone &zone)
{
    const QList<PolicyKit::Routine> routines = store.routines();
    if (!anyActive(routines))
        return;
    MatchPass pass{store, now, zone, now.toTimeZone(zone), {}};
    const auto applies = [](const PolicyKit::Routine &routine, const Loop &loop) {
        return routine.status == PolicyKit::Routine::Status::Active &&
               (!routine.projectID || routine.projectID == loop.projectID);
    };
    const qsizetype count = store.loops().size();
    for (qsizetype i = 0; i < count; ++i) {
        // Most jobs have no routine that could fire for them; only those are copied.
        const Loop &stored = store.loops().at(i);
        if (stored.status != Loop::Status::open ||
            std::none_of(routines.cbegin(), routines.cend(),
                         [&](const PolicyKit::Routine &routine) { return applies(routine, stored); }))
            continue;
        // A copy: attaching and seeding edit the store's lists while the job is looked at.
        const Loop loop = stored;
        std::optional<QList<RecipientClass>> classes;
        std::optional<QString> lastMessage;
        for (const PolicyKit::Routine &routine : routines) {
            if (!applies(routine, loop))
                continue;
            if (!classes)
                classes = recipientClasses(store, loop.handle, loop);
            const bool covers = std::any_of(classes->cbegin(), classes->cend(), [&](const RecipientClass &cls) {
                return routine.recipientClasses.contains(cls);
            });
            if (!covers)
                continue;
            if (!lastMessage)
                lastMessage = loop.lastMessage.normalized(QString::NormalizationForm_C);
            if (!pass.triggerMatches(routine, loop, *lastMessage))
                continue;
            attachRoutine(store, routine.id(), loop.id);
            seedRoutineReply(store, routine, loop.id, now);
        }
    }
}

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
    StepLifecycle::plan(step, StepStatus::pending);
    step.by = QStringLiteral("Routine");
    step.why = routine.title;
    step.body = reply;
    step.to = loop->handle;
    step.destinations = {loop->handle};
    // The reply goes back where the conversation is: its source's row names the channel.
    step.channel = traits(chosen->channel).channel;
    step.sender = chosen->account;
    step.conversationID = chosen->id;
    step.conversationVersion = chosen->activityVersion;
    step.routineID = routine.id();
    step.routineTriggerKey = key;
    step.loopID = loopID;
    step.partyVersions = StoreParties::partyVersions(store, *loop);
    step.partyActivityAt = StoreParties::partyActivity(store, *loop);
    step.createdAt = now;
    store.appendStep(std::move(step));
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
