// The chat panel's state and rules: the message being written, its context chips, "@" completion,
// drops, sending, the history menu and the proposal cards' buttons. QML only binds to it.
#pragma once

#include "Corvick/UI/Chat/ChatChoiceFilter.hpp"
#include "Corvick/UI/Chat/ChatDictation.hpp"
#include "Corvick/UI/Chat/ChatListModels.hpp"
#include "Corvick/UI/Kit/CorvickDragRef.hpp"
#include "CorvickCore/Chat/ChatContext.hpp"
#include "CorvickCore/Chat/ChatPrompt.hpp"
#include "CorvickCore/People/PeopleDirectory.hpp"

#include <QObject>
#include <QPointer>
#include <QSet>
#include <QTimeZone>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QSettings;

namespace Corvick {
class ChatEngine;
class Store;
struct ChatAction;
} // namespace Corvick

namespace Corvick::ChatUI {

class ChatPanelModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")

    /// @brief "claude" or "codex", kept in the settings under "chatRunner".
    Q_PROPERTY(QString runner READ runner WRITE setRunner NOTIFY runnerChanged)
    /// @brief The message being written.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    /// @brief The last failure of a card action; empty when none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)
    Q_PROPERTY(bool dropTargeted READ dropTargeted WRITE setDropTargeted NOTIFY dropChanged)
    Q_PROPERTY(bool inputDropTargeted READ inputDropTargeted WRITE setInputDropTargeted NOTIFY dropChanged)
    /// @brief A drag hovers over the panel or its field (always in the demo's "chat-drop" capture).
    Q_PROPERTY(bool dropOverlayShown READ dropOverlayShown NOTIFY dropChanged)
    Q_PROPERTY(bool readOnly READ readOnly NOTIFY storeStateChanged)
    /// @brief The store's read-only reason, or "Chat is read only.".
    Q_PROPERTY(QString readOnlyLine READ readOnlyLine NOTIFY storeStateChanged)
    Q_PROPERTY(bool working READ working NOTIFY workingChanged)
    Q_PROPERTY(QString progress READ progress NOTIFY progressChanged)
    /// @brief No current chat, or one without turns.
    Q_PROPERTY(bool emptyState READ emptyState NOTIFY turnsChanged)
    /// @brief "Send" is enabled.
    Q_PROPERTY(bool canSend READ canSend NOTIFY canSendChanged)
    /// @brief The text holds an "@": the choice list shows.
    Q_PROPERTY(bool choicesShown READ choicesShown NOTIFY choicesChanged)
    /// @brief The row of the choice list that Return picks; -1 while the list has no rows.
    Q_PROPERTY(int highlightedChoice READ highlightedChoice NOTIFY choicesChanged)
    /// @brief The choice list shows "No matching context".
    Q_PROPERTY(bool noMatchingContext READ noMatchingContext NOTIFY choicesChanged)
    /// @brief The history menu's items: maps with "id" and "title".
    Q_PROPERTY(QVariantList history READ history NOTIFY historyChanged)
    Q_PROPERTY(Corvick::ChatUI::ChatTurnsModel *turns READ turns CONSTANT)
    Q_PROPERTY(Corvick::ChatUI::ChatReferenceModel *chips READ chips CONSTANT)
    Q_PROPERTY(Corvick::ChatUI::ChatReferenceModel *choices READ choices CONSTANT)

public:
    struct Options
    {
        // Where "chatRunner" lives; none keeps it in memory.
        QSettings *settings = nullptr;
        ChatDictation dictation;
        // The model for one message; the live agent tool unless a test gives another.
        std::function<ChatModel(const Config &, const QString &home, const QString &runner,
                                std::function<void(const QString &)> onProgress)>
            makeModel = ChatPrompt::live;
        // Routes the window to what a proposal concerns.
        std::function<void(const ChatAction &)> open;
        // The owner's time zone, for the cards' dates.
        QTimeZone zone = QTimeZone::systemTimeZone();
        // The demo capture of the drop overlay: shown for good.
        bool dropOverlayPinned = false;
    };

    ChatPanelModel(Store &store, ChatEngine &chat, Options options, QObject *parent = nullptr);
    ~ChatPanelModel() override;

    [[nodiscard]] const QString &runner() const { return m_runner; }
    void setRunner(const QString &runner);
    [[nodiscard]] const QString &text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] QString error() const { return m_error.value_or(QString()); }
    [[nodiscard]] bool dropTargeted() const { return m_dropTargeted; }
    void setDropTargeted(bool targeted);
    [[nodiscard]] bool inputDropTargeted() const { return m_inputDropTargeted; }
    void setInputDropTargeted(bool targeted);
    [[nodiscard]] bool dropOverlayShown() const;
    [[nodiscard]] bool readOnly() const;
    [[nodiscard]] QString readOnlyLine() const;
    [[nodiscard]] bool working() const;
    [[nodiscard]] QString progress() const;
    [[nodiscard]] bool emptyState() const { return m_turns->rowCount() == 0; }
    [[nodiscard]] bool canSend() const;
    [[nodiscard]] bool choicesShown() const { return m_text.contains(QLatin1Char('@')); }
    [[nodiscard]] int highlightedChoice() const { return m_highlighted; }
    [[nodiscard]] bool noMatchingContext() const { return choicesShown() && m_choices->rowCount() == 0; }
    [[nodiscard]] QVariantList history() const;
    [[nodiscard]] ChatTurnsModel *turns() const { return m_turns; }
    [[nodiscard]] ChatReferenceModel *chips() const { return m_chips; }
    [[nodiscard]] ChatReferenceModel *choices() const { return m_choices; }

    // What the host window passes in. `page`: the subject of the page the chat sits beside (a job's
    // page), which goes with every message as an attached reference does until the owner removes
    // its chip: a request made there is about that job.
    void setContext(const QList<ChatContextRef> &context, const std::optional<ChatContextRef> &page = std::nullopt);
    [[nodiscard]] const QList<ChatContextRef> &context() const { return m_context; }
    void setContactNames(const QMap<QString, QString> &names);
    // The contact names and the owner's own addresses that one publish of the people brings
    // together: the person names are built once when either changed.
    void setPeople(const QMap<QString, QString> &names, const QSet<QString> &mine);

    [[nodiscard]] const QList<ChatContextRef> &attached() const { return m_attached; }
    [[nodiscard]] const QSet<QString> &excluded() const { return m_excluded; }
    [[nodiscard]] const QMap<QString, QString> &personNames() const { return m_personNames; }
    // How many times the person names were read (the tests' view of them).
    [[nodiscard]] quint64 personNameBuilds() const { return m_namesGeneration; }
    // The references the next message carries.
    [[nodiscard]] QList<ChatContextRef> activeReferences() const;

    /// @brief Sends once the field's dictation has committed its words.
    Q_INVOKABLE void submit();
    /// @brief Return in the field: picks the highlighted "@" row while the list has rows, else sends.
    Q_INVOKABLE void returnPressed();
    /// @brief The arrow keys over the "@" rows: `step` rows down (up when negative), kept in the list.
    Q_INVOKABLE void moveHighlight(int step);
    // Sends the text as it stands (the dictation's follow-up).
    void submitFinalText();
    // Attaches the dropped references that match a candidate; false when none does.
    bool receiveDrop(const QList<Kit::CorvickDragRef> &refs, bool focus);
    /// @brief A drop's payload in the drag reference type; false when refused.
    Q_INVOKABLE bool dropPayload(const QByteArray &payload, bool focus);
    /// @brief Asks the field for the keyboard focus; a panel made after the request takes it then.
    void requestFieldFocus();
    /// @brief Whether the field should take the focus now; the request is spent by asking.
    Q_INVOKABLE bool takeFieldFocus();
    /// @brief Presses the chip at `row`: an active chip leaves the context, a suggested one joins.
    Q_INVOKABLE void pressChip(int row);
    /// @brief Chooses the "@" row: attaches it and cuts the text at its last "@".
    Q_INVOKABLE void chooseChoice(int row);
    Q_INVOKABLE void newChat();
    Q_INVOKABLE void selectChat(const QString &chatID);

    /// @brief The card buttons of proposal `actionID` of turn `turnID`.
    Q_INVOKABLE void apply(const QString &turnID, const QString &actionID);
    Q_INVOKABLE void dismiss(const QString &turnID, const QString &actionID);
    Q_INVOKABLE void undo(const QString &turnID, const QString &actionID);
    Q_INVOKABLE void open(const QString &turnID, const QString &actionID);

    // Reads the people names again from the store.
    QCoro::Task<void> refreshPersonNames();

Q_SIGNALS:
    void runnerChanged();
    void textChanged();
    void errorChanged();
    void dropChanged();
    void storeStateChanged();
    void workingChanged();
    void progressChanged();
    void turnsChanged();
    void canSendChanged();
    void choicesChanged();
    void historyChanged();
    void personNamesChanged();
    // The field should take the keyboard focus (a drop on it, the chat key): `takeFieldFocus`.
    void focusFieldRequested();
    // The field should take the keyboard focus with its cursor at `position` (after an "@" pick).
    void fieldCursorRequested(int position);
    // The number of turns changed: the list scrolls to its end.
    void scrollToEndRequested();

private:
    void setError(std::optional<QString> error);
    void refreshChips();
    void refreshChoices();
    void refreshTurns();
    void attach(const ChatContextRef &ref);
    // The attached references with the page's subject among them.
    [[nodiscard]] QList<ChatContextRef> attachedWithPage() const;
    [[nodiscard]] std::optional<ChatAction> findAction(const QString &turnID, const QString &actionID) const;
    template <typename Action> void cardAction(Action action);

    Store &m_store;
    ChatEngine &m_chat;
    Options m_options;
    QString m_runner = QStringLiteral("claude");
    QString m_text;
    std::optional<QString> m_error;
    bool m_fieldFocusWanted = false;
    bool m_dropTargeted = false;
    bool m_inputDropTargeted = false;
    QList<ChatContextRef> m_context;
    std::optional<ChatContextRef> m_page;
    QMap<QString, QString> m_contactNames;
    QSet<QString> m_mine;
    QList<ChatContextRef> m_attached;
    QSet<QString> m_excluded;
    QMap<QString, QString> m_personNames;
    quint64 m_namesGeneration = 0;
    ChatChoiceFilter m_filter;
    int m_highlighted = -1;
    bool m_canSend = false;
    bool m_readOnly = false;
    ChatTurnsModel *m_turns;
    ChatReferenceModel *m_chips;
    ChatReferenceModel *m_choices;
};

} // namespace Corvick::ChatUI
