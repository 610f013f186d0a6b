// Settling a job's steps from the owner's own messages.
#include "CorvickCore/Evidence/Evidence.hpp"

#include "CorvickCore/Context/ContextFrames.hpp"
#include "CorvickCore/Domain/Conversation.hpp"
#include "CorvickCore/Domain/Endpoint.hpp"
#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Ledger/LoopSubject.hpp"
#include "CorvickCore/Ledger/Parties.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreLedger.hpp"
#include "CorvickCore/Support/FlatText.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Waits/WaitInsertion.hpp"
#include "CorvickCore/Waits/WaitSteps.hpp"

#include <QHash>
#include <QSet>

#include <algorithm>

namespace Corvick {

namespace {

// Sent, or done by the owner himself.
bool isDone(const Step &step)
{
    const StepStatus status = StepLifecycle::status(step);
    return status == StepStatus::doneByYou || status == StepStatus::sent;
}

// "Slack" for Slack: the channel as the note names it.
QString channelName(Channel channel)
{
    const QString word = toWord(channel);
    return word.isEmpty() ? word : word.left(1).toUpper() + word.mid(1);
}

QString textNote(const QString &name, const QDateTime &at, const QTimeZone &zone)
{
    return QStringLiteral("Done by you \u00B7 text to ") + name + QStringLiteral(", ") + Fmt::time(at, zone);
}

bool isWordPart(char32_t codePoint, bool inWord)
{
    if (QChar::isLetterOrNumber(codePoint))
        return true;
    // A combining mark that has no composed form stays with the letter it marks.
    if (!inWord)
        return false;
    const QChar::Category category = QChar::category(codePoint);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}

// What one call reads of the store besides the steps: the job as it was when the call began, its
// filtered ledger, the store's conversations by identifier, and the subject test.
class Settlement
{
public:
    Settlement(Store &store, const Loop &loop, const QTimeZone &zone)
        : m_store(store)
        , m_loop(loop)
        , m_zone(zone)
        , m_people(Parties::people(store.projects(), std::nullopt))
    {
        m_ledger = StoreLedger::ledger(store, loop);
        m_ledger.removeIf([&](const LedgerMessage &message) { return store.isAcceptedSend(message); });
        m_own = store.stepsInGroup(loop.id);
    }

    bool run()
    {
        const std::optional<PlaybookRule> rule = openRule();
        if (rule)
            settleRule(*rule);
        settlePastedDrafts();
        settleDraftsByHand(rule);
        startWaits();
        return m_changed;
    }

private:
    [[nodiscard]] const Step &step(qsizetype position) const { return m_store.steps().at(position); }

    template <typename Edit> void editStep(qsizetype position, Edit &&edit)
    {
        m_store.editStep(position, std::forward<Edit>(edit));
        m_changed = true;
    }

    [[nodiscard]] const Conversation *conversation(const QString &id) const
    {
        const QList<qsizetype> positions = m_store.conversationIndex().byID.value(id);
        return positions.isEmpty() ? nullptr : &m_store.conversations().at(positions.first());
    }

    // The subject test, made when a message first needs it: most calls find no candidate.
    [[nodiscard]] const LoopSubject::Matter &matter()
    {
        if (!m_matter)
            m_matter.emplace(m_loop, m_store.projects());
        return *m_matter;
    }

    // Whether the recipient takes part in the message's conversation; answered once per
    // conversation and recipient in a call, as a job's messages come from few conversations and
    // each answer compares the recipient with the conversation's endpoints.
    [[nodiscard]] bool reachedIn(const LedgerMessage &message, const QString &recipient)
    {
        QList<std::pair<QString, bool>> &known = m_reached[message.conversationID];
        for (const auto &[knownRecipient, reached] : known)
            if (knownRecipient == recipient)
                return reached;
        const Conversation *found = conversation(message.conversationID);
        const bool reached = found && found->containsRecipient(recipient, m_store.endpoints());
        known.append({recipient, reached});
        return reached;
    }

    // The message's text in the folded form keywords are compared in, folded once per call.
    [[nodiscard]] const QString &foldedText(qsizetype position)
    {
        if (m_foldedTexts.isEmpty())
            m_foldedTexts.resize(m_ledger.size());
        std::optional<QString> &text = m_foldedTexts[position];
        if (!text)
            text = Text::folded(m_ledger.at(position).text);
        return *text;
    }

    // The first rule of the job's approved playbook that no done step covers, by rule identifier
    // or by carrying the rule's action as its subject. Later rules wait for later calls.
    [[nodiscard]] std::optional<PlaybookRule> openRule() const
    {
        const auto frame = m_store.frames().constFind(m_loop.id);
        if (frame == m_store.frames().constEnd())
            return std::nullopt;
        const ContextFrame approved = ContextFrames::approvedOnly(*frame);
        if (!approved.playbook)
            return std::nullopt;
        QList<Step> done;
        for (const qsizetype position : m_own)
            if (isDone(step(position)))
                done.append(step(position));
        for (const PlaybookRule &rule : approved.playbook->value) {
            const bool covered = std::any_of(done.begin(), done.end(), [&](const Step &candidate) {
                return candidate.playbookRuleID == rule.id || candidate.subject == rule.action;
            });
            if (!covered)
                return rule;
        }
        return std::nullopt;
    }

    [[nodiscard]] QString partyAddress(const LoopParty &party) const
    {
        if (party.personID)
            if (const Person *person = Parties::firstPerson(m_people, *party.personID))
                if (!person->endpoints.isEmpty())
                    return person->endpoints.first().value;
        if (party.endpointID)
            for (const Endpoint &endpoint : m_store.endpoints())
                if (endpoint.id == *party.endpointID)
                    return endpoint.value;
        return {};
    }

    // A rule addressed to a role, with no draft of the job still open: each confirmed party of that
    // role whom the owner wrote about the matter gets a result step recording it as done.
    void settleRule(const PlaybookRule &rule)
    {
        if (!rule.sendTo)
            return;
        const bool openDraft = std::any_of(m_own.begin(), m_own.end(), [&](qsizetype position) {
            return step(position).kind == StepKind::draft && step(position).awaitsApproval();
        });
        if (openDraft)
            return;
        // The evidence already spent, as it stood when the call began: two parties of one role in
        // one conversation may both be settled by the same message.
        QSet<QString> spent;
        for (const qsizetype position : m_own)
            if (isDone(step(position)) && step(position).evidenceMessageID)
                spent.insert(*step(position).evidenceMessageID);
        for (const LoopParty &party : m_loop.confirmedParties()) {
            if (party.role != rule.sendTo)
                continue;
            const QString address = partyAddress(party);
            const auto message = std::find_if(m_ledger.begin(), m_ledger.end(), [&](const LedgerMessage &candidate) {
                return candidate.direction == LedgerMessage::Direction::outbound && !spent.contains(candidate.id) &&
                       reachedIn(candidate, address) && matter().matches(candidate.text);
            });
            if (message == m_ledger.end())
                continue;
            Step result;
            result.id = Text::newIdentifier();
            result.kind = StepKind::result;
            result.revision = 1;
            StepLifecycle::plan(result, StepStatus::doneByYou);
            result.by = QStringLiteral("You");
            result.channel = Channel::text;
            result.to = address;
            result.subject = rule.action;
            result.body = message->text;
            result.why = QStringLiteral("Completed outside Corvick");
            result.evidenceMessageID = message->id;
            result.evidenceNote = textNote(party.name, message->at, m_zone);
            result.playbookRuleID = rule.id;
            result.loopID = m_loop.id;
            result.createdAt = message->at;
            result.conversationVersion = 0;
            m_store.appendStep(result);
            m_own.append(m_store.steps().size() - 1);
            m_changed = true;
        }
    }

    // Slack and Basecamp drafts the owner was handed to paste: the pasted text shows up as his own
    // message in the conversation the draft was opened for. The system never sends these, so its
    // accepted sends are not set aside here.
    void settlePastedDrafts()
    {
        const QSet<QString> ids(m_loop.conversationIDs.begin(), m_loop.conversationIDs.end());
        std::optional<QList<LedgerMessage>> messages;
        const qsizetype count = m_own.size();
        for (qsizetype i = 0; i < count; ++i) {
            const Step &opened = step(m_own.at(i));
            if (StepLifecycle::status(opened) != StepStatus::opened || !traits(opened.channel).answeredInItsApp ||
                !opened.conversationID)
                continue;
            if (!messages)
                messages = m_store.messageIndex().messages(ids, m_loop.createdAt);
            const QDateTime since = opened.decidedAt.value_or(opened.createdAt.value_or(m_loop.createdAt));
            const QString body = FlatText::flattened(opened.body);
            const auto echo = std::find_if(messages->begin(), messages->end(), [&](const LedgerMessage &message) {
                return message.direction == LedgerMessage::Direction::outbound &&
                       message.conversationID == *opened.conversationID && message.at >= since &&
                       FlatText::flattened(message.text) == body;
            });
            if (echo == messages->end())
                continue;
            const QString note = QStringLiteral("Done by you \u00B7 ") + channelName(opened.channel);
            editStep(m_own.at(i), [&](Step &settled) {
                StepLifecycle::pasted(settled);
                settled.evidenceMessageID = echo->id;
                settled.evidenceNote = note;
            });
        }
    }

    // Whether a party of the rule's role is the one the draft goes to.
    [[nodiscard]] bool carriesOut(const PlaybookRule &rule, const Step &draft) const
    {
        const QList<LoopParty> parties = m_loop.confirmedParties();
        return std::any_of(parties.begin(), parties.end(), [&](const LoopParty &party) {
            return party.role == rule.sendTo && Parties::reaches(party, draft.to, m_store.endpoints(), m_people);
        });
    }

    // Drafts the owner wrote himself: an owner message to the draft's recipient, about the matter,
    // sharing a keyword with the draft, no earlier than the draft. One message settles one draft;
    // the first draft in store order takes it, and the other open drafts to that recipient are
    // withdrawn.
    void settleDraftsByHand(const std::optional<PlaybookRule> &rule)
    {
        QSet<QString> used;
        for (const qsizetype position : m_own)
            if (StepLifecycle::status(step(position)) == StepStatus::doneByYou && step(position).evidenceMessageID)
                used.insert(*step(position).evidenceMessageID);
        const qsizetype count = m_own.size();
        for (qsizetype i = 0; i < count; ++i) {
            const qsizetype position = m_own.at(i);
            const Step &draft = step(position);
            if (draft.kind != StepKind::draft ||
                (!draft.awaitsApproval() && StepLifecycle::status(draft) != StepStatus::stale))
                continue;
            const QStringList words = Evidence::keywords(draft.body);
            if (words.isEmpty())
                continue;
            // Text::containsFolded's test, with each side folded once.
            QStringList foldedWords;
            for (const QString &word : words)
                if (QString folded = Text::folded(word); !folded.isEmpty())
                    foldedWords.append(std::move(folded));
            const QDateTime threshold = std::max(draft.createdAt.value_or(m_loop.createdAt), m_loop.createdAt);
            // Every test only reads; the cheap ones come first.
            const auto sharesKeyword = [&](qsizetype candidate) {
                const QString &text = foldedText(candidate);
                return std::any_of(foldedWords.begin(), foldedWords.end(),
                                   [&](const QString &word) { return text.contains(word); });
            };
            qsizetype found = 0;
            for (; found < m_ledger.size(); ++found) {
                const LedgerMessage &candidate = m_ledger.at(found);
                if (candidate.direction == LedgerMessage::Direction::outbound && candidate.at >= threshold &&
                    !used.contains(candidate.id) && reachedIn(candidate, draft.to) && sharesKeyword(found) &&
                    matter().matches(candidate.text))
                    break;
            }
            if (found == m_ledger.size())
                continue;
            const LedgerMessage *const message = &m_ledger.at(found);
            const bool takesRule = rule && carriesOut(*rule, draft);
            const QString recipient = draft.to;
            used.insert(message->id);
            const QString note = textNote(message->name, message->at, m_zone);
            editStep(position, [&](Step &settled) {
                if (takesRule)
                    settled.playbookRuleID = rule->id;
                StepLifecycle::doneByOwner(settled);
                settled.evidenceMessageID = message->id;
                settled.evidenceNote = note;
            });
            QList<qsizetype> siblings;
            for (const qsizetype other : m_own)
                if (other != position && step(other).kind == StepKind::draft && step(other).awaitsApproval() &&
                    step(other).to == recipient)
                    siblings.append(other);
            for (const qsizetype other : siblings)
                m_store.editStep(other, [](Step &sibling) { StepLifecycle::withdraw(sibling); });
        }
    }

    // Every step the owner did may have asked the party something; the wait starts from his
    // message. Asked on every call: the insertion adds at most one wait per step. Steps for which
    // the insertion would certainly do nothing are left out, as it would only look each of them up
    // among every step of the store: a done job, a step whose wait exists, a step to nobody of the
    // job's confirmed parties (the insertion's own party test).
    void startWaits()
    {
        if (m_loop.state == LoopState::done)
            return;
        QSet<QString> waits;
        for (const qsizetype position : m_own)
            if (step(position).kind == StepKind::wait)
                waits.insert(step(position).id);
        const QList<LoopParty> parties = m_loop.confirmedParties();
        auto reachesParty = [&](const QString &recipient) {
            return std::any_of(parties.begin(), parties.end(), [&](const LoopParty &party) {
                return Parties::reaches(party, recipient, m_store.endpoints(), m_people);
            });
        };
        QList<qsizetype> starting;
        for (const qsizetype position : m_own) {
            const Step &candidate = step(position);
            if (StepLifecycle::status(candidate) == StepStatus::doneByYou &&
                !waits.contains(WaitSteps::kWaitPrefix + candidate.id) && reachesParty(candidate.to))
                starting.append(position);
        }
        if (starting.isEmpty())
            return;
        // The time of each evidence message named: that of the first ledger message with its identifier.
        QHash<QString, std::optional<QDateTime>> sentAt;
        for (const qsizetype position : starting)
            if (const std::optional<QString> &evidence = step(position).evidenceMessageID)
                sentAt.insert(*evidence, std::nullopt);
        if (!sentAt.isEmpty())
            for (const LedgerMessage &message : m_ledger)
                if (const auto found = sentAt.find(message.id); found != sentAt.end() && !*found)
                    *found = message.at;
        QList<std::pair<QString, QDateTime>> done;
        for (const qsizetype position : starting) {
            const Step &candidate = step(position);
            std::optional<QDateTime> at;
            if (candidate.evidenceMessageID)
                at = sentAt.value(*candidate.evidenceMessageID);
            done.append({candidate.id, at.value_or(candidate.decidedAt.value_or(
                                           candidate.createdAt.value_or(m_store.clock().now())))});
        }
        for (const auto &[id, at] : done)
            insertWaitIfNeeded(m_store, id, at, m_zone);
    }

    Store &m_store;
    const Loop &m_loop;
    const QTimeZone &m_zone;
    std::optional<LoopSubject::Matter> m_matter;
    const QList<const Person *> m_people;
    QList<LedgerMessage> m_ledger;
    // reachedIn's answers by conversation, and foldedText's texts by ledger position.
    QHash<QString, QList<std::pair<QString, bool>>> m_reached;
    QList<std::optional<QString>> m_foldedTexts;
    // Positions of the job's steps in the store's list: steps are only appended during a call.
    QList<qsizetype> m_own;
    bool m_changed = false;
};

} // namespace

QStringList Evidence::keywords(const QString &body)
{
    static const QSet<QString> stopWords{QStringLiteral("please"), QStringLiteral("thanks"), QStringLiteral("hello"),
                                         QStringLiteral("would"),  QStringLiteral("could"),  QStringLiteral("this"),
                                         QStringLiteral("that"),   QStringLiteral("with"),   QStringLiteral("have"),
                                         QStringLiteral("your")};
    QStringList words;
    QString word;
    auto finish = [&] {
        // A word has no more characters than code units: a shorter one needs no count.
        if (word.size() >= 4 && Text::graphemeCount(word) >= 4 && !stopWords.contains(word))
            words.append(word);
        word.clear();
    };
    const QString text = body.toLower().normalized(QString::NormalizationForm_C);
    for (const char32_t codePoint : text.toUcs4()) {
        if (!isWordPart(codePoint, !word.isEmpty())) {
            finish();
            continue;
        }
        if (QChar::requiresSurrogates(codePoint)) {
            word.append(QChar(QChar::highSurrogate(codePoint)));
            word.append(QChar(QChar::lowSurrogate(codePoint)));
        } else {
            word.append(QChar(char16_t(codePoint)));
        }
    }
    finish();
    return words;
}

bool applyEvidence(Store &store, const QString &loopID, const QTimeZone &zone)
{
    if (store.readOnly())
        return false;
    const auto index = store.index(loopID);
    if (!index)
        return false;
    const Loop loop = store.loops().at(*index);
    Settlement settlement(store, loop, zone);
    if (!settlement.run())
        return false;
    if (const auto again = store.index(loopID))
        store.editLoop(*again, [](Loop &settled) {
            settled.reply.clear();
            settled.evaluatedAt.reset();
        });
    return true;
}

} // namespace Corvick
