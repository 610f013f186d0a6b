// Notifications on the Linux desktop: the freedesktop notification service on the session bus,
// with the program's actions on each job notice and the owner's answers handed to one hook.
#pragma once

#include "CorvickCore/Platform/Notifier.hpp"
#include "CorvickCore/Support/Clock.hpp"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QDBusPendingCallWatcher;

namespace Corvick {

class FreedesktopNotifier : public QObject, public Notifier
{
    Q_OBJECT

public:
    // The job identifier and the action: "LINK" for a click on the notice, else "OPEN", "DONE",
    // "SNOOZE" or "CLAUDE"; and the activation token the server sent with the answer (empty when
    // none), with which a window may come forward on Wayland. Called on the main thread.
    using ActionHook =
        std::function<void(const QString &loopID, const QString &action, const QString &activationToken)>;

    // `callTimeoutMs`: how long a call to the server may take before it counts as unanswered.
    explicit FreedesktopNotifier(QDBusConnection bus = QDBusConnection::sessionBus(),
                                 const Clock &clock = Clock::system(), int callTimeoutMs = 5000,
                                 QObject *parent = nullptr);

    // Listens for the owner's answers and asks the server what it can show. Once, at launch.
    void setup();
    /// @brief Receives the owner's answers; none until the application installs it.
    ActionHook onAction;

    void post(const Loop &loop) override;
    void post(const QString &title, const QString &body, const QString &identifier,
              const std::optional<QString> &flagID) override;
    void add(const NotificationRequest &request) override;
    void remove(const QStringList &identifiers) override;

    /// @brief The server's number for the latest notice of each identifier still shown.
    [[nodiscard]] const QHash<QString, uint> &shown() const { return m_numbers; }
    /// @brief Whether the server said it shows markup in bodies.
    [[nodiscard]] bool bodyMarkup() const { return m_bodyMarkup; }

Q_SIGNALS:
    // Sent when the server has answered (or failed to answer) one Notify call; for tests and logs.
    void notifyFinished(const QString &identifier, bool delivered);
    void capabilitiesRead();

private Q_SLOTS:
    void onActionInvoked(uint number, const QString &action);
    void onActivationToken(uint number, const QString &token);
    void onClosed(uint number, uint reason);

private:
    struct Shown
    {
        QString identifier;
        std::optional<QString> loopID;
    };
    // `urgency`: the service's level, 1 normal, 2 critical.
    void send(const QString &identifier, const QString &title, const QString &body, const QStringList &actions,
              const std::optional<QString> &loopID, uchar urgency);
    void noServer(const QString &why);
    [[nodiscard]] QString bodyText(const QString &text) const;
    // Hands the answers held for `number` to their slots, once the reply that named it is in.
    void replayEarly(uint number);

    QDBusConnection m_bus;
    const Clock &m_clock;
    const int m_callTimeoutMs;
    bool m_bodyMarkup = false;
    bool m_reportedMissing = false;
    QHash<QString, uint> m_numbers;
    QHash<uint, Shown> m_payloads;
    QSet<QString> m_closeWhenShown;
    // The activation token the server sent for a notice, just before the answer it goes with.
    QHash<uint, QString> m_tokens;
    // The server answers a Notify before it sends anything about that notice, but the reply can
    // reach this thread after the answers that followed it (Qt hands a reply that came in before
    // its watcher was made to the watcher one event later). While Notify calls are unanswered
    // here, an answer for a number not yet known is held; the reply that names it replays it, and
    // what is left once no call is outstanding belonged to other programs' notices.
    struct Early
    {
        uint number = 0;
        std::optional<QString> action; // none: the notice was closed
    };
    QList<Early> m_early;
    int m_notifying = 0;
};

} // namespace Corvick
