// The chat panel's rules. The chat engine owns chats and the model call; this keeps what the
// owner is writing and which context goes with it, and turns card buttons into store calls.
#include "Corvick/UI/Chat/ChatPanelModel.hpp"

#include "CorvickCore/Chat/ChatEngine.hpp"
#include "CorvickCore/Chat/ChatLog.hpp"
#include "CorvickCore/People/PeopleDirectory.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QSettings>

#include <algorithm>
#include <utility>

namespace Corvick::ChatUI {

namespace {

const QString runnerKey = QStringLiteral("chatRunner");
const QString chatField = QStringLiteral("chat");

QString runnerWord(const QVariant &stored)
{
    return stored.toString() == QLatin1String("codex") ? QStringLiteral("codex") : QStringLiteral("claude");
}

// The engine's reply runs on after the panel goes; only the engine is needed for it.
QCoro::Task<void> sendDetached(QPointer<ChatEngine> chat, QString message, QList<ChatContextRef> refs,
                               QMap<QString, QString> contactNames, QSet<QString> mine)
{
    if (!chat)
        co_return;
    QCoro::Task<void> sending =
        chat->send(std::move(message), std::move(refs), std::move(contactNames), std::move(mine));
    co_await std::move(sending);
}

} // namespace

ChatPanelModel::ChatPanelModel(Store &store, ChatEngine &chat, Options options, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_chat(chat)
    , m_options(std::move(options))
    , m_turns(new ChatTurnsModel(this))
    , m_chips(new ChatReferenceModel(this))
    , m_choices(new ChatReferenceModel(this))
{
    if (m_options.settings)
        m_runner = runnerWord(m_options.settings->value(runnerKey));
    m_readOnly = m_store.readOnly();
    m_canSend = canSend();

    const auto storeState = [this] {
        if (m_readOnly != m_store.readOnly()) {
            m_readOnly = m_store.readOnly();
            Q_EMIT storeStateChanged();
        }
        Q_EMIT canSendChanged();
    };
    connect(&m_store, &Store::lastErrorChanged, this, storeState);
    connect(&m_store, &Store::chatsChanged, this, [this, storeState] {
        storeState();
        refreshTurns();
        Q_EMIT historyChanged();
    });
    connect(&m_store, &Store::loopsChanged, this, &ChatPanelModel::refreshTurns);
    connect(&m_store, &Store::routinesChanged, this, &ChatPanelModel::refreshTurns);
    connect(&m_chat, &ChatEngine::currentChatIDChanged, this, &ChatPanelModel::refreshTurns);
    connect(&m_chat, &ChatEngine::workingChanged, this, [this] {
        Q_EMIT workingChanged();
        Q_EMIT canSendChanged();
    });
    connect(&m_chat, &ChatEngine::progressChanged, this, &ChatPanelModel::progressChanged);
    refreshTurns();
    refreshChips();
    refreshPersonNames();
}

ChatPanelModel::~ChatPanelModel() = default;

void ChatPanelModel::setRunner(const QString &runner)
{
    const QString word = runnerWord(runner);
    if (word == m_runner)
        return;
    m_runner = word;
    if (m_options.settings)
        m_options.settings->setValue(runnerKey, m_runner);
    Q_EMIT runnerChanged();
}

void ChatPanelModel::setText(const QString &text)
{
    if (text == m_text)
        return;
    const bool hadAt = m_text.contains(QLatin1Char('@'));
    m_text = text;
    // The candidates are gathered once per "@" typed, never per keystroke.
    if (!hadAt && m_text.contains(QLatin1Char('@')))
        m_filter.setChoices(ChatContext::choices(m_store, m_contactNames, m_mine));
    Q_EMIT textChanged();
    refreshChoices();
    Q_EMIT canSendChanged();
}

void ChatPanelModel::setError(std::optional<QString> error)
{
    if (error == m_error)
        return;
    m_error = std::move(error);
    Q_EMIT errorChanged();
}

void ChatPanelModel::setDropTargeted(bool targeted)
{
    if (targeted == m_dropTargeted)
        return;
    m_dropTargeted = targeted;
    Q_EMIT dropChanged();
}

void ChatPanelModel::setInputDropTargeted(bool targeted)
{
    if (targeted == m_inputDropTargeted)
        return;
    m_inputDropTargeted = targeted;
    Q_EMIT dropChanged();
}

bool ChatPanelModel::dropOverlayShown() const
{
    return m_dropTargeted || m_inputDropTargeted || m_options.dropOverlayPinned;
}

bool ChatPanelModel::readOnly() const
{
    return m_store.readOnly();
}

QString ChatPanelModel::readOnlyLine() const
{
    const std::optional<QString> &reason = m_store.readOnlyReason();
    return reason && !reason->isEmpty() ? *reason : QStringLiteral("Chat is read only.");
}

bool ChatPanelModel::working() const
{
    return m_chat.working();
}

QString ChatPanelModel::progress() const
{
    return m_chat.progress();
}

bool ChatPanelModel::canSend() const
{
    return !m_chat.working() && !m_store.readOnly() && !Text::trimWhiteSpace(m_text).isEmpty();
}

QVariantList ChatPanelModel::history() const
{
    QVariantList items;
    for (const Chat &chat : m_chat.history())
        items.append(QVariantMap{{QStringLiteral("id"), chat.id}, {QStringLiteral("title"), chat.title}});
    return items;
}

void ChatPanelModel::setContext(const QList<ChatContextRef> &context, const std::optional<ChatContextRef> &page)
{
    m_context = context;
    m_page = page;
    // A removal lasts only while the window keeps showing that reference.
    QSet<QString> keys;
    for (const ChatContextRef &ref : context)
        keys.insert(ref.key());
    m_excluded.intersect(keys);
    refreshChips();
}

void ChatPanelModel::setContactNames(const QMap<QString, QString> &names)
{
    setPeople(names, m_mine);
}

void ChatPanelModel::setPeople(const QMap<QString, QString> &names, const QSet<QString> &mine)
{
    if (names == m_contactNames && mine == m_mine)
        return;
    m_contactNames = names;
    m_mine = mine;
    refreshPersonNames();
}

QList<ChatContextRef> ChatPanelModel::attachedWithPage() const
{
    return m_page ? ChatContext::attaching(*m_page, m_attached) : m_attached;
}

QList<ChatContextRef> ChatPanelModel::activeReferences() const
{
    return ChatContext::split(m_context, attachedWithPage(), m_excluded).active;
}

void ChatPanelModel::refreshChips()
{
    const ChatContext::Split split = ChatContext::split(m_context, attachedWithPage(), m_excluded);
    QList<ChatReferenceModel::Row> rows;
    for (const ChatContextRef &ref : split.active)
        rows.append({ref, true});
    for (const ChatContextRef &ref : split.suggested)
        rows.append({ref, false});
    m_chips->setRows(rows);
}

void ChatPanelModel::refreshChoices()
{
    QList<ChatReferenceModel::Row> rows;
    if (choicesShown())
        for (const ChatContextRef &ref : m_filter.matches(ChatChoiceFilter::query(m_text), 8))
            rows.append({ref, false});
    m_choices->setRows(rows);
    // Each change of the query starts again at the best match.
    m_highlighted = rows.isEmpty() ? -1 : 0;
    Q_EMIT choicesChanged();
}

void ChatPanelModel::refreshTurns()
{
    const qsizetype before = m_turns->rowCount();
    const std::optional<Chat> chat = m_chat.current();
    QList<ChatTurnsModel::Row> rows;
    if (chat)
        for (const ChatTurn &turn : chat->turns) {
            ChatTurnsModel::Row row{
                turn.id, ChatTurnsModel::roleLabel(turn.role), turn.text, turn.contextLine.value_or(QString()), {}};
            for (const ChatAction &action : turn.actions)
                row.cards.append(ChatCard::make(action, m_store, m_personNames, m_options.zone));
            rows.append(row);
        }
    m_turns->show(chat ? chat->id : QString(), rows);
    Q_EMIT turnsChanged();
    Q_EMIT historyChanged();
    if (m_turns->rowCount() != before)
        Q_EMIT scrollToEndRequested();
}

void ChatPanelModel::submit()
{
    QPointer<ChatPanelModel> self(this);
    m_options.dictation.finish(chatField, false, [self] {
        if (self)
            self->submitFinalText();
    });
}

void ChatPanelModel::returnPressed()
{
    // A half-typed "@name" is never sent: Return picks from the open list. With no row to pick
    // (an e-mail address, say), the text goes as typed.
    if (choicesShown() && m_highlighted >= 0) {
        chooseChoice(m_highlighted);
        return;
    }
    submit();
}

void ChatPanelModel::moveHighlight(int step)
{
    const int rows = m_choices->rowCount();
    if (!choicesShown() || rows == 0)
        return;
    m_highlighted = std::clamp(m_highlighted + step, 0, rows - 1);
    Q_EMIT choicesChanged();
}

void ChatPanelModel::submitFinalText()
{
    if (m_chat.working() || m_store.readOnly())
        return;
    const QString message = m_text;
    const QList<ChatContextRef> references = activeReferences();
    setText(QString());
    setError(std::nullopt);
    // Each message takes the configuration and the runner as they are when it is sent.
    m_chat.setModel(m_options.makeModel(m_store.config(), m_store.home(), m_runner, m_chat.progressSink()));
    sendDetached(QPointer<ChatEngine>(&m_chat), message, references, m_contactNames, m_mine);
}

bool ChatPanelModel::receiveDrop(const QList<Kit::CorvickDragRef> &refs, bool focus)
{
    const QList<ChatContextRef> candidates = ChatContext::choices(m_store, m_contactNames, m_mine);
    QList<Kit::CorvickDragRef> kept;
    for (const Kit::CorvickDragRef &ref : refs)
        for (const ChatContextRef &candidate : candidates)
            if (candidate.kind == ref.kind && candidate.id == ref.id) {
                kept.append(ref);
                break;
            }
    if (kept.isEmpty())
        return false;
    m_attached = Kit::attach(kept, m_attached, candidates, &ChatContext::attaching);
    for (const Kit::CorvickDragRef &ref : kept)
        m_excluded.remove(ref.kind + QLatin1Char(':') + ref.id);
    refreshChips();
    if (focus)
        requestFieldFocus();
    return true;
}

void ChatPanelModel::requestFieldFocus()
{
    m_fieldFocusWanted = true;
    Q_EMIT focusFieldRequested();
}

bool ChatPanelModel::takeFieldFocus()
{
    return std::exchange(m_fieldFocusWanted, false);
}

bool ChatPanelModel::dropPayload(const QByteArray &payload, bool focus)
{
    const std::optional<Kit::CorvickDragRef> ref = Kit::CorvickDragRef::decode(payload);
    return ref && receiveDrop({*ref}, focus);
}

void ChatPanelModel::attach(const ChatContextRef &ref)
{
    m_attached = ChatContext::attaching(ref, m_attached);
    m_excluded.remove(ref.key());
    refreshChips();
}

void ChatPanelModel::pressChip(int row)
{
    if (row < 0 || row >= m_chips->rowCount())
        return;
    const ChatReferenceModel::Row chip = m_chips->rows().at(row);
    if (!chip.active) {
        attach(chip.ref);
        return;
    }
    m_excluded.insert(chip.ref.key());
    m_attached.removeAll(chip.ref);
    refreshChips();
}

void ChatPanelModel::chooseChoice(int row)
{
    if (row < 0 || row >= m_choices->rowCount())
        return;
    const ChatContextRef ref = m_choices->rows().at(row).ref;
    attach(ref);
    setText(m_text.left(m_text.lastIndexOf(QLatin1Char('@'))));
    // The owner goes on typing where the "@" was, after what came before it.
    Q_EMIT fieldCursorRequested(int(m_text.size()));
}

void ChatPanelModel::newChat()
{
    if (m_store.readOnly())
        return;
    m_chat.newChat();
    m_attached.clear();
    m_excluded.clear();
    refreshChips();
}

void ChatPanelModel::selectChat(const QString &chatID)
{
    m_chat.setCurrentChatID(chatID.isEmpty() ? std::nullopt : std::optional<QString>(chatID));
}

std::optional<ChatAction> ChatPanelModel::findAction(const QString &turnID, const QString &actionID) const
{
    if (const std::optional<Chat> chat = m_chat.current())
        for (const ChatTurn &turn : chat->turns)
            if (turn.id == turnID)
                for (const ChatAction &action : turn.actions)
                    if (action.id == actionID)
                        return action;
    return std::nullopt;
}

template <typename Action> void ChatPanelModel::cardAction(Action action)
{
    try {
        action();
        setError(std::nullopt);
    } catch (const std::exception &error) {
        setError(QString::fromUtf8(error.what()));
    }
}

void ChatPanelModel::apply(const QString &turnID, const QString &actionID)
{
    const std::optional<ChatAction> action = findAction(turnID, actionID);
    cardAction([&] {
        m_chat.applyAction(turnID, actionID, m_runner, m_store.clock().now());
        // The window follows an opened screen or the job whose reply was scheduled.
        if (action && m_options.open &&
            (action->type == QLatin1String("open") || action->type == QLatin1String("scheduleReply")))
            m_options.open(*action);
    });
}

void ChatPanelModel::dismiss(const QString &turnID, const QString &actionID)
{
    cardAction([&] { m_chat.updateCard(turnID, actionID, false); });
}

void ChatPanelModel::undo(const QString &turnID, const QString &actionID)
{
    cardAction([&] { m_chat.updateCard(turnID, actionID, true); });
}

void ChatPanelModel::open(const QString &turnID, const QString &actionID)
{
    if (const std::optional<ChatAction> action = findAction(turnID, actionID); action && m_options.open)
        m_options.open(*action);
}

QCoro::Task<void> ChatPanelModel::refreshPersonNames()
{
    ++m_namesGeneration;
    try {
        // The names alone, read where the store is: a directory built on another thread held the
        // store's list of jobs while it ran, so that the store's next edit of any job copied every
        // job on the main thread first.
        QMap<QString, QString> names = PeopleDirectory::namesByID(m_store, m_contactNames, m_mine);
        if (names != m_personNames) {
            m_personNames = std::move(names);
            refreshTurns();
            Q_EMIT personNamesChanged();
        }
    } catch (const std::exception &error) {
        qWarning(chatLog) << "people names could not be built:" << error.what();
    }
    co_return;
}

} // namespace Corvick::ChatUI
