// The conversation column's rules and rows.
#include "Corvick/UI/Job/ConversationModel.hpp"

#include "Corvick/UI/Job/JobLabels.hpp"
#include "CorvickCore/Ledger/Parties.hpp"
#include "CorvickCore/Ledger/StepLifecycle.hpp"
#include "CorvickCore/Ledger/StepTitle.hpp"
#include "CorvickCore/Presenters/Display.hpp"
#include "CorvickCore/Presenters/TodayView.hpp"
#include "CorvickCore/Support/FlatText.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Waits/WaitPolicy.hpp"

#include <algorithm>

namespace Corvick::Job {

namespace Conversation {

namespace {

// Builds the conversation column: the free functions turn a job, its messages and its steps into
// sorted rows and status sentences, and the list model shows the tail of those rows. setState()
// takes a complete new state, works out how many early rows to hide and passes the rest to
// setShown(). That method compares the new window with the old one by row ID and sends the
// smallest set of row signals it can, or a full reset when the windows do not line up. Views
// therefore read m_shown, while the party list and hidden count come from m_state.
QString lowerFirst(const QString &text)
{
    const QString first = Text::graphemePrefix(text, 1);
    // One grapheme can take several QChars, so the rest starts at the prefix's own length and not
    // at 1.
    return first.toLower() + text.mid(first.size());
}

// Lowers the rest of each word: "claude CODE" becomes "Claude Code". Repeated spaces survive,
// since split() keeps the empty words and join() puts the spaces back.
QString capitalisedWords(const QString &text)
{
    QStringList words = text.split(QLatin1Char(' '));
    for (QString &word : words) {
        const QString first = Text::graphemePrefix(word, 1);
        word = first.toUpper() + word.mid(first.size()).toLower();
    }
    return words.join(QLatin1Char(' '));
}

} // namespace

// Collects rows from up to three places, each paired with its time, then sorts them: the ledger
// messages, a single fallback row when there are none, and sent drafts that no message echoes.
// With a party filter only the first kind is used, so the result may be empty.
QList<MessageRow> rows(const Loop &loop, const QList<LedgerMessage> &messages,
                       const std::optional<QString> &partyFilter, const QDateTime &now, const QTimeZone &zone,
                       const QList<Step> &steps)
{
    // The phone line goes by the name the job's card and header give it ("Shop line"), not "Quo".
    const auto sourceName = [&loop](Source source) {
        return source == Source::quo && loop.line && !loop.line->isEmpty() ? *loop.line : JobLabels::sourceName(source);
    };
    // Each row with the time it is ordered by.
    QList<std::pair<QDateTime, MessageRow>> timed;
    for (const LedgerMessage &message : messages) {
        if (partyFilter && message.partyID != partyFilter)
            continue;
        MessageRow row;
        row.id = message.id;
        row.own = message.direction == LedgerMessage::Direction::outbound;
        // The sender's name falls through from the job's party to the name on the message and last
        // to the formatted handle.
        if (row.own)
            row.who = QStringLiteral("You");
        else if (const std::optional<QString> name = Parties::partyName(loop, message))
            row.who = *name;
        else if (!message.name.isEmpty())
            row.who = Display::recipient(message.name, message.name);
        else
            row.who = Display::address(message.handle);
        row.meta = sourceName(message.source) + QStringLiteral(" · ") + Fmt::stamp(message.at, zone);
        row.text = message.text;
        timed.append({message.at, std::move(row)});
    }
    // Not used under a filter, where an empty list means that this party has no messages. The
    // transcript is preferred to the last message, and if both are empty no row is added.
    if (timed.isEmpty() && !partyFilter) {
        const QString fallback = loop.transcript && !loop.transcript->isEmpty() ? *loop.transcript : loop.lastMessage;
        if (!fallback.isEmpty()) {
            MessageRow row;
            row.id = QStringLiteral("legacy:") + loop.id;
            row.who = Display::recipient(loop.handle, loop.contact);
            row.meta = sourceName(loop.source) + QStringLiteral(" · ") + TodayView::when(loop, now, zone);
            row.text = fallback;
            timed.append({loop.lastInboundAt, std::move(row)});
        }
    }
    if (!partyFilter) {
        constexpr qint64 echoWindowSecs = 120;
        for (const Step &step : steps) {
            // decidedAt is required because it serves as the echo test's reference, the row's
            // stamp and its sort time.
            if (step.kind != StepKind::draft || StepLifecycle::status(step) != StepStatus::sent || !step.decidedAt)
                continue;
            const QString body = FlatText::flattened(step.body);
            // A draft decided at 10:00:00 counts as echoed by an outbound message with the same
            // flattened text from 09:58:00 onwards, so the two do not both appear. There is no
            // upper limit, because the ledger's copy may carry a much later time.
            const bool echoed = std::any_of(messages.begin(), messages.end(), [&](const LedgerMessage &message) {
                return message.direction == LedgerMessage::Direction::outbound &&
                       message.at >= step.decidedAt->addSecs(-echoWindowSecs) &&
                       FlatText::flattened(message.text) == body;
            });
            if (echoed)
                continue;
            // A reply to a Messages text that this computer sent on the phone line went out there; one
            // on a channel answered in its own app is named after the app.
            const Source wentOut =
                step.conversationID && step.conversationID->startsWith(u"quo:") ? Source::quo : loop.source;
            const ChannelTraits &channel = traits(namedAs(step.channel));
            // The order decides the label: email first, then a channel answered in its own app,
            // then the phone line or Messages, and the channel's general heading for what is left.
            const QString source = step.channel == Channel::email ? sourceName(Source::mail)
                                   : channel.answeredInItsApp     ? QString::fromUtf16(channel.appName)
                                   : wentOut == Source::quo || wentOut == Source::imessage
                                       ? sourceName(wentOut)
                                       : messageHeading(step.channel);
            MessageRow row;
            row.id = QStringLiteral("sent:") + step.id;
            row.who = QStringLiteral("You");
            row.own = true;
            row.meta = source + QStringLiteral(" · ") + Fmt::stamp(*step.decidedAt, zone) + QStringLiteral(" · Sent");
            row.text = step.body;
            timed.append({*step.decidedAt, std::move(row)});
        }
    }
    // Stability matters for equal times: a ledger message stays ahead of a sent draft, as they
    // were appended in that order.
    std::stable_sort(timed.begin(), timed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    QList<MessageRow> result;
    result.reserve(timed.size());
    for (auto &entry : timed)
        result.append(std::move(entry.second));
    return result;
}

int hiddenCount(int total, bool showEarlier)
{
    // Up to 25 rows are shown in full; from 26 on, all but the last kShownRows are hidden.
    // kShownRows must not exceed 26, or the count could turn negative.
    return !showEarlier && total >= 26 ? total - kShownRows : 0;
}

QString earlierText(int hidden)
{
    if (hidden <= 0)
        return QString();
    return QStringLiteral("Show ") + QString::number(hidden) + QStringLiteral(" earlier message") +
           (hidden == 1 ? QString() : QStringLiteral("s"));
}

std::optional<QString> thenLine(const QList<Step> &steps, const std::optional<QString> &currentID,
                                const ProjectIndex &index, const Loop &loop)
{
    for (const Step &step : steps) {
        if (currentID && step.id == *currentID)
            continue;
        // An answered question is behind the job, not ahead of it.
        if (step.kind == StepKind::question && !step.awaitsApproval())
            continue;
        // The first unfinished step in list order wins, so the order of the steps passed in
        // decides which one is announced.
        if (!step.completesDependency()) {
            const QString title = lowerFirst(JobLabels::stepTitle(index, loop, step));
            // A question already ends the sentence.
            const bool ended = title.endsWith(u'?') || title.endsWith(u'.') || title.endsWith(u'!');
            return QStringLiteral("Then: ") + title + (ended ? QString() : QStringLiteral("."));
        }
    }
    return std::nullopt;
}

// The cases are tried from top to bottom and the first match supplies the sentence. Moving one
// changes the text whenever two apply: a watching wait, for instance, hides a running agent.
QString nextText(const Loop &loop, const QList<Step> &watching, const QList<Step> &all,
                 const std::optional<QDateTime> &lastReply, const std::optional<QDateTime> &now)
{
    const auto working = [](const QString &runner) {
        return capitalisedWords(runner) +
               QStringLiteral(" is working on it, read-only. You'll approve anything that goes out.");
    };
    if (!watching.isEmpty()) {
        const Step &wait = watching.first();
        const QString name = WaitPolicy::shortName(wait.wait ? wait.wait->name : QStringLiteral("they"));
        // Looks through the whole list for a step of this job that depends on the wait, to name
        // what the reply will set off.
        for (const Step &step : all) {
            if (step.loopID == loop.id && step.dependsOn.contains(wait.id))
                return QStringLiteral("When ") + name + QStringLiteral(" replies, Corvick drafts the next step: ") +
                       lowerFirst(StepPresentation::title(step)) + QLatin1Char('.');
        }
        return QStringLiteral("When ") + name + QStringLiteral(" replies, Corvick plans the next step.");
    }
    if (loop.state == LoopState::needsInput)
        return loop.lastMessage.isEmpty() ? loop.title : loop.lastMessage;
    // Sent, and asking nothing that needs a wait: what was suggested is done. Their reply, once it
    // is in, is no longer to come.
    if (loop.state == LoopState::waitingOnThem && loop.sentAt) {
        // Strictly later: a reply with the same time as the sent message does not count as an
        // answer to it.
        if (lastReply && *lastReply > *loop.sentAt)
            return QStringLiteral("They replied after your last message.");
        return QStringLiteral("Sent. Corvick shows you their reply when it comes.");
    }
    if (loop.source == Source::calendar)
        return loop.action.isEmpty() ? QStringLiteral("On your calendar.")
                                     : QStringLiteral("Suggested: ") + loop.action.toLower() + QLatin1Char('.');
    if (loop.agentState == u"running")
        return working(loop.agentRunner.value_or(QStringLiteral("claude")));
    // An answer puts the job's next check at once and the model reads the job again: until that
    // evaluation lands (a model run may take its whole 180 seconds) the action the answer's rule set
    // is not yet what Corvick suggests, and the draft it leads to is on its way.
    constexpr qint64 kModelSecs = 180;
    // With a check due at 10:00:00 and the last evaluation at 09:50, the job reads as being worked
    // on from 10:00:00 until just before 10:03:00. An evaluation at or after 10:00:00 ends that
    // sooner, and without a current time this case is skipped.
    if (now && loop.nextCheckAt && *loop.nextCheckAt <= *now && loop.nextCheckAt->secsTo(*now) < kModelSecs &&
        (!loop.evaluatedAt || *loop.evaluatedAt < *loop.nextCheckAt))
        return working(QStringLiteral("claude"));
    if (loop.action.isEmpty())
        return QStringLiteral("Nothing is drafted yet.");
    return QStringLiteral("Suggested: ") + lowerFirst(loop.action) + QLatin1Char('.');
}

double messageHeight()
{
    // A box that shrank with the column cut the text being approved to three lines in a window of
    // the least size; below that room the card's middle scrolls as a whole instead (the envelope
    // first), never the message alone.
    return 160;
}

bool compactCard(double columnWidth)
{
    // A width of exactly 780 still gets the full card.
    return columnWidth < 780;
}

} // namespace Conversation

ConversationModel::ConversationModel(QString ownerName, QObject *parent)
    : QAbstractListModel(parent)
    , m_ownerName(std::move(ownerName))
{
}

int ConversationModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so a valid parent, which is a row, has no children.
    return parent.isValid() ? 0 : int(m_shown.size());
}

QVariant ConversationModel::data(const QModelIndex &index, int role) const
{
    // Rejects stale and out-of-range indexes before at(), which requires a row within the list.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const MessageRow &row = m_shown.at(index.row());
    switch (role) {
    case MessageIdRole:
        return row.id;
    case WhoRole:
    case Qt::DisplayRole:
        return row.who;
    case MetaRole:
        return row.meta;
    case TextRole:
        return row.text;
    case OwnRole:
        return row.own;
    case AvatarNameRole:
        // Own rows read "You", so the avatar takes the owner's real name instead.
        return row.own ? m_ownerName : row.who;
    default:
        return {};
    }
}

QHash<int, QByteArray> ConversationModel::roleNames() const
{
    return {{MessageIdRole, "messageId"}, {WhoRole, "who"}, {MetaRole, "meta"},
            {TextRole, "text"},           {OwnRole, "own"}, {AvatarNameRole, "avatarName"}};
}

QVariantList ConversationModel::parties() const
{
    QVariantList result;
    for (const LoopParty &party : m_state.parties) {
        result.append(QVariantMap{{QStringLiteral("id"), party.id},
                                  {QStringLiteral("name"), party.name},
                                  {QStringLiteral("active"), m_state.partyFilter == party.id}});
    }
    return result;
}

int ConversationModel::hiddenCount() const
{
    return Conversation::hiddenCount(int(m_state.rows.size()), m_state.showEarlier);
}

void ConversationModel::setState(State state)
{
    if (state == m_state)
        return;
    m_state = std::move(state);
    // Must follow the assignment, since hiddenCount() reads the row count and the showEarlier flag
    // from m_state.
    const int hidden = hiddenCount();
    setShown(m_state.rows.mid(hidden));
    // Sent even when the visible rows stay the same, because the parties or the hidden count may
    // have changed.
    Q_EMIT changed();
}

// Going from rows a, b, c to b, c, d finds b at position 1, removes one row in front, refreshes b
// and c where their content differs, and appends d. The views keep their delegates for b and c.
void ConversationModel::setShown(QList<MessageRow> shown)
{
    if (shown == m_shown)
        return;
    // The window slid or grew: the rows that stay keep their place and delegates.
    if (!shown.isEmpty() && !m_shown.isEmpty()) {
        qsizetype dropped = -1;
        // If the new first row is not in the old window, as when earlier rows are revealed in
        // front, dropped stays -1 and the model resets.
        for (qsizetype i = 0; i < m_shown.size(); ++i) {
            if (m_shown.at(i).id == shown.first().id) {
                dropped = i;
                break;
            }
        }
        const qsizetype kept = dropped < 0 ? 0 : m_shown.size() - dropped;
        // The size test must come before std::equal, which reads as many entries from the new list
        // as remain in the old one. Only IDs are compared here; changed content is handled below.
        const bool slid = dropped >= 0 && kept <= shown.size() &&
                          std::equal(m_shown.cbegin() + dropped, m_shown.cend(), shown.cbegin(),
                                     [](const MessageRow &a, const MessageRow &b) { return a.id == b.id; });
        if (slid) {
            if (dropped > 0) {
                beginRemoveRows({}, 0, int(dropped) - 1);
                m_shown.remove(0, dropped);
                endRemoveRows();
            }
            // After the removal both lists start at the same row, so position i means the same
            // message in each.
            for (qsizetype i = 0; i < m_shown.size(); ++i) {
                if (!(m_shown.at(i) == shown.at(i))) {
                    // Stored before the signal, so that a view reading back at once gets the new
                    // content.
                    m_shown[i] = shown.at(i);
                    Q_EMIT dataChanged(index(int(i)), index(int(i)));
                }
            }
            if (shown.size() > m_shown.size()) {
                beginInsertRows({}, int(m_shown.size()), int(shown.size()) - 1);
                m_shown.append(shown.mid(m_shown.size()));
                endInsertRows();
            }
            return;
        }
    }
    // Reached when either list is empty or the surviving rows do not form the start of the new
    // window, for example after an insertion in the middle.
    beginResetModel();
    m_shown = std::move(shown);
    endResetModel();
}

} // namespace Corvick::Job
