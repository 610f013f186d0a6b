// The chat back end shared by the side panel and the chat screen: the saved chats, the current
// one, and sending a message to the model.
#pragma once

#include "CorvickCore/Chat/ChatContext.hpp"
#include "CorvickCore/Chat/ChatPrompt.hpp"
#include "CorvickCore/Domain/Chat.hpp"

#include <QObject>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

namespace Corvick {

class ChatHost;
class Store;

class ChatEngine : public QObject
{
    Q_OBJECT
    /// @brief The id of the chat shown, empty when none.
    Q_PROPERTY(QString currentChatID READ currentChatIDText WRITE setCurrentChatIDText NOTIFY currentChatIDChanged)
    /// @brief True while a reply is being prepared.
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    /// @brief The line shown while working.
    Q_PROPERTY(QString progress READ progress WRITE setProgress NOTIFY progressChanged)

public:
    // `host` is not owned; whoever owns it clears it here (setHost(nullptr)) before it goes.
    ChatEngine(Store &store, ChatModel model, ChatHost *host, QObject *parent = nullptr);

    [[nodiscard]] const std::optional<QString> &currentChatID() const { return m_currentChatID; }
    void setCurrentChatID(std::optional<QString> id);
    [[nodiscard]] bool working() const { return m_working; }
    [[nodiscard]] const QString &progress() const { return m_progress; }
    void setProgress(const QString &line);
    // The line shown when a reply starts: "Reading your context…".
    [[nodiscard]] static QString idleProgress();

    /// @brief The store's chat whose id is currentChatID; none when unset or missing.
    [[nodiscard]] std::optional<Chat> current() const;
    /// @brief The chats, most recently updated first, at most 20.
    [[nodiscard]] QList<Chat> history() const;

    [[nodiscard]] const ChatModel &model() const { return m_model; }
    void setModel(ChatModel model) { m_model = std::move(model); }
    [[nodiscard]] ChatHost *host() const { return m_host; }
    void setHost(ChatHost *host) { m_host = host; }

    // A progress callback safe to call from any thread: each line reaches `progress` on this
    // object's thread, and none once the engine is gone.
    [[nodiscard]] std::function<void(const QString &)> progressSink();

    /// @brief Starts an empty chat "New chat" and makes it current; nothing on a read-only store.
    Q_INVOKABLE void newChat();
    // Never throws. Ignores blank text, a read-only store and a call while working. A failed
    // model call becomes the note turn "Could not finish this reply. Try again.", or, when its tool
    // is not installed, the note saying so and how to install it.
    QCoro::Task<void> send(QString text, QList<ChatContextRef> refs, QMap<QString, QString> contactNames,
                           QSet<QString> mine);
    /// @brief Puts the canned demo chat, with one routine proposal, in the store and shows it.
    Q_INVOKABLE void installDemo();
    // The owner's word on a proposal card of the current chat, as the chat panel asks it: applied
    // through the host with the given runner at `now` (ChatActions::applyChatAction), dismissed,
    // or undone (`updateChatCard`). Each saves; throws as those do.
    void applyAction(const QString &turnID, const QString &actionID, const QString &runner, const QDateTime &now);
    void updateCard(const QString &turnID, const QString &actionID, bool undo);

Q_SIGNALS:
    void currentChatIDChanged();
    void workingChanged();
    void progressChanged();

private:
    [[nodiscard]] QString currentChatIDText() const { return m_currentChatID.value_or(QString()); }
    void setCurrentChatIDText(const QString &id);
    void setWorking(bool working);
    // Appends a turn to the chat with that id (when it still exists), bumps its time and saves.
    void appendTurn(const QString &chatID, const ChatTurn &turn);

    Store &m_store;
    ChatModel m_model;
    ChatHost *m_host = nullptr;
    std::optional<QString> m_currentChatID;
    bool m_working = false;
    QString m_progress = idleProgress();
};

} // namespace Corvick
