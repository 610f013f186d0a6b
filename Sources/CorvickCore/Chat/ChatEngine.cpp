// Chats live in the store; the engine only remembers which one is shown and whether a reply is
// on its way. Nothing is held across the model's await but ids: the chat is found again after.
#include "CorvickCore/Chat/ChatEngine.hpp"

#include "CorvickCore/Agent/AgentBinaries.hpp"
#include "CorvickCore/Chat/ChatActions.hpp"
#include "CorvickCore/Chat/ChatLog.hpp"
#include "CorvickCore/Chat/ChatReply.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QMetaObject>
#include <QPointer>

#include <algorithm>

namespace Corvick {

namespace {

const QString failureNote = QStringLiteral("Could not finish this reply. Try again.");
const QString demoChatID = QStringLiteral("6F1B2C3D-0000-4000-8000-00000000DE30");

ChatTurn turn(const QString &role, const QString &text)
{
    ChatTurn made;
    made.role = role;
    made.text = text;
    return made;
}

} // namespace

ChatEngine::ChatEngine(Store &store, ChatModel model, ChatHost *host, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_model(std::move(model))
    , m_host(host)
{
}

void ChatEngine::setCurrentChatID(std::optional<QString> id)
{
    if (m_currentChatID == id)
        return;
    m_currentChatID = std::move(id);
    Q_EMIT currentChatIDChanged();
}

void ChatEngine::setCurrentChatIDText(const QString &id)
{
    setCurrentChatID(id.isEmpty() ? std::nullopt : std::optional<QString>(id));
}

QString ChatEngine::idleProgress()
{
    return QStringLiteral("Reading your context\u2026");
}

void ChatEngine::setProgress(const QString &line)
{
    if (m_progress == line)
        return;
    m_progress = line;
    Q_EMIT progressChanged();
}

void ChatEngine::setWorking(bool working)
{
    if (m_working == working)
        return;
    m_working = working;
    Q_EMIT workingChanged();
}

std::optional<Chat> ChatEngine::current() const
{
    if (!m_currentChatID)
        return std::nullopt;
    for (const Chat &chat : m_store.chats())
        if (chat.id == *m_currentChatID)
            return chat;
    return std::nullopt;
}

QList<Chat> ChatEngine::history() const
{
    QList<Chat> chats = m_store.chats();
    std::stable_sort(chats.begin(), chats.end(),
                     [](const Chat &a, const Chat &b) { return a.updatedAt > b.updatedAt; });
    if (chats.size() > 20)
        chats.resize(20);
    return chats;
}

std::function<void(const QString &)> ChatEngine::progressSink()
{
    QPointer<ChatEngine> engine(this);
    return [engine](const QString &line) {
        if (!engine)
            return;
        QMetaObject::invokeMethod(
            engine.data(),
            [engine, line] {
                if (engine)
                    engine->setProgress(line);
            },
            Qt::QueuedConnection);
    };
}

void ChatEngine::newChat()
{
    if (m_store.readOnly())
        return;
    Chat chat;
    chat.id = Text::newIdentifier();
    chat.title = QStringLiteral("New chat");
    chat.createdAt = m_store.clock().now();
    chat.updatedAt = chat.createdAt;
    m_store.editChats([&](QList<Chat> &chats) { chats.append(chat); });
    setCurrentChatID(chat.id);
    m_store.save();
}

void ChatEngine::appendTurn(const QString &chatID, const ChatTurn &turn)
{
    bool found = false;
    m_store.editChats([&](QList<Chat> &chats) {
        for (Chat &chat : chats)
            if (chat.id == chatID) {
                chat.turns.append(turn);
                chat.updatedAt = turn.at;
                found = true;
                return;
            }
    });
    if (found)
        m_store.save();
}

QCoro::Task<void> ChatEngine::send(QString text, QList<ChatContextRef> refs, QMap<QString, QString> contactNames,
                                   QSet<QString> mine)
{
    const QString message = Text::trimWhiteSpace(text);
    if (m_working || message.isEmpty() || m_store.readOnly())
        co_return;
    if (!current())
        newChat();
    const std::optional<Chat> chat = current();
    if (!chat)
        co_return;
    const QString chatID = chat->id;

    ChatTurn ownerTurn = turn(QStringLiteral("user"), message);
    ownerTurn.at = m_store.clock().now();
    if (!refs.isEmpty()) {
        QStringList labels;
        for (const ChatContextRef &ref : refs)
            labels.append(ref.label);
        ownerTurn.contextLine = QStringLiteral("Context: ") + labels.join(QStringLiteral(", "));
    }
    appendTurn(chatID, ownerTurn);

    setWorking(true);
    setProgress(idleProgress());
    QPointer<ChatEngine> self(this);
    ChatTurn reply = turn(QStringLiteral("note"), failureNote);
    try {
        const QString prompt = ChatPrompt::pack(m_store, message, refs, contactNames, mine, m_store.clock().now());
        if (!m_model)
            throw std::runtime_error("no model");
        QCoro::Task<QJsonObject> call = m_model(prompt);
        const QJsonObject answerObject = co_await std::move(call);
        if (!self)
            co_return;
        ChatReply::Answer answer = ChatReply::read(answerObject);
        ChatReply::validate(answer.actions, m_store, ownerTurn);
        reply = turn(QStringLiteral("assistant"), answer.reply);
        reply.actions = answer.actions;
    } catch (const AgentBinaries::ToolMissing &missing) {
        if (!self)
            co_return;
        qWarning(chatLog) << "chat reply failed:" << missing.what();
        reply = turn(QStringLiteral("note"), missing.message());
    } catch (const std::exception &error) {
        if (!self)
            co_return;
        qWarning(chatLog) << "chat reply failed:" << error.what();
        reply = turn(QStringLiteral("note"), failureNote);
    } catch (...) {
        if (!self)
            co_return;
        reply = turn(QStringLiteral("note"), failureNote);
    }
    reply.at = m_store.clock().now();
    appendTurn(chatID, reply);
    setWorking(false);
    setProgress(idleProgress());
}

void ChatEngine::installDemo()
{
    const bool present = std::any_of(m_store.chats().begin(), m_store.chats().end(),
                                     [](const Chat &chat) { return chat.id == demoChatID; });
    if (!present) {
        Chat chat;
        chat.id = demoChatID;
        chat.title = QStringLiteral("Rent reminders");
        chat.createdAt = m_store.clock().now();
        chat.updatedAt = chat.createdAt;
        ChatTurn ask = turn(QStringLiteral("user"),
                            QStringLiteral("Every month on the 1st, remind tenants that rent is due on the 5th."));
        ask.at = chat.createdAt;
        ChatTurn answer = turn(QStringLiteral("assistant"),
                               QStringLiteral("I can set that up as a routine. It drafts each reminder for you to "
                                              "approve, so nothing goes out on its own."));
        answer.at = chat.createdAt;
        ChatAction proposal;
        proposal.type = QStringLiteral("routine");
        proposal.requestTurnID = ask.id;
        proposal.requestQuote = QStringLiteral("remind tenants that rent is due");
        proposal.summary = QStringLiteral("Monthly rent reminder to tenants");
        proposal.fields = {{QStringLiteral("title"), QStringLiteral("Rent reminder")},
                           {QStringLiteral("frequency"), QStringLiteral("Monthly on the 1st")},
                           {QStringLiteral("time"), QStringLiteral("09:00")},
                           {QStringLiteral("role"), QStringLiteral("tenant")},
                           {QStringLiteral("rules"), QStringLiteral("Remind that rent is due on the 5th.")},
                           {QStringLiteral("level"), QStringLiteral("1")}};
        answer.actions = {proposal};
        chat.turns = {ask, answer};
        m_store.editChats([&](QList<Chat> &chats) { chats.append(chat); });
        m_store.save();
    }
    setCurrentChatID(demoChatID);
}

void ChatEngine::applyAction(const QString &turnID, const QString &actionID, const QString &runner,
                             const QDateTime &now)
{
    ChatActions::applyChatAction(m_store, currentChatIDText(), turnID, actionID, m_host, runner, now);
}

void ChatEngine::updateCard(const QString &turnID, const QString &actionID, bool undo)
{
    ChatActions::updateChatCard(m_store, currentChatIDText(), turnID, actionID, undo);
}

} // namespace Corvick
