// The freedesktop notification service behind the Notifier interface. Every call is asynchronous
// with a time-out: an absent service that the bus would start on demand must never hold the main
// thread.
#include "Corvick/Platform/FreedesktopNotifier.hpp"

#include "CorvickCore/Domain/DeepLink.hpp"
#include "CorvickCore/Platform/PlatformLog.hpp"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QMetaObject>

namespace Corvick {

namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kSeparator = QStringLiteral(" \u00b7 ");

// The actions the program registers, by identifier and title, and the click on the notice.
const QStringList &openOnly()
{
    static const QStringList actions{QStringLiteral("default"), QString(), QStringLiteral("OPEN"),
                                     QStringLiteral("Open")};
    return actions;
}

QStringList jobActions(bool agent)
{
    QStringList actions{QStringLiteral("default"), QString(), QStringLiteral("OPEN"), QStringLiteral("Open")};
    if (agent)
        actions << QStringLiteral("CLAUDE") << QStringLiteral("Dispatch to Claude");
    actions << QStringLiteral("DONE") << QStringLiteral("Done") << QStringLiteral("SNOOZE")
            << QStringLiteral("Snooze 1h");
    return actions;
}

bool knownAction(const QString &action)
{
    static const QSet<QString> known{QStringLiteral("default"), QStringLiteral("OPEN"), QStringLiteral("DONE"),
                                     QStringLiteral("SNOOZE"), QStringLiteral("CLAUDE")};
    return known.contains(action);
}

// The service's urgency levels (the "urgency" hint is one byte).
constexpr uchar kUrgencyNormal = 1;
constexpr uchar kUrgencyCritical = 2;

QString withSubtitle(const QString &subtitle, const QString &body)
{
    // The service has no subtitle line: it leads the body.
    return body.isEmpty() ? subtitle : subtitle + QLatin1Char('\n') + body;
}

} // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection bus, const Clock &clock, int callTimeoutMs, QObject *parent)
    : QObject(parent)
    , m_bus(std::move(bus))
    , m_clock(clock)
    , m_callTimeoutMs(callTimeoutMs)
{
}

void FreedesktopNotifier::setup()
{
    if (!m_bus.isConnected()) {
        noServer(QStringLiteral("no session bus"));
        return;
    }
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this, SLOT(onClosed(uint, uint)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ActivationToken"), this,
                  SLOT(onActivationToken(uint, QString)));
    const QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("GetCapabilities"));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *self) {
        self->deleteLater();
        const QDBusPendingReply<QStringList> reply = *self;
        if (reply.isError())
            noServer(reply.error().message());
        else
            m_bodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        Q_EMIT capabilitiesRead();
    });
}

void FreedesktopNotifier::post(const Loop &loop)
{
    QString title;
    QString body;
    if (loop.source == Source::calendar && loop.startsAt) {
        const qint64 minutes = m_clock.now().secsTo(*loop.startsAt) / 60;
        title = minutes <= 0 ? QStringLiteral("Starting now") + kSeparator + loop.title
                             : QStringLiteral("In ") + QString::number(minutes) + QStringLiteral(" min") + kSeparator +
                                   loop.title;
        body = bodyText(loop.why);
    } else {
        title = loop.contact;
        if (loop.line)
            title += kSeparator + *loop.line;
        if (loop.urgency == Urgency::priority)
            title = QStringLiteral("Priority") + kSeparator + title;
        const QString subtitle =
            loop.sendStatus == u"not delivered" ? QStringLiteral("Your reply didn't deliver") : loop.title;
        body = withSubtitle(bodyText(subtitle), bodyText(loop.why));
    }
    const bool agent = loop.agentTask && !loop.agentTask->isEmpty();
    send(loop.id, title, body, jobActions(agent), loop.id,
         loop.urgency == Urgency::priority ? kUrgencyCritical : kUrgencyNormal);
}

void FreedesktopNotifier::post(const QString &title, const QString &body, const QString &identifier,
                               const std::optional<QString> &flagID)
{
    send(identifier, title, bodyText(body), flagID ? openOnly() : QStringList(), flagID, kUrgencyNormal);
}

void FreedesktopNotifier::add(const NotificationRequest &request)
{
    send(request.identifier, request.title, bodyText(request.body), {}, std::nullopt, kUrgencyNormal);
}

void FreedesktopNotifier::remove(const QStringList &identifiers)
{
    for (const QString &identifier : identifiers) {
        const auto number = m_numbers.constFind(identifier);
        if (number == m_numbers.cend()) {
            m_closeWhenShown.insert(identifier);
            continue;
        }
        QDBusMessage call =
            QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("CloseNotification"));
        call << static_cast<uint>(*number);
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_callTimeoutMs), this);
        connect(watcher, &QDBusPendingCallWatcher::finished, watcher, &QObject::deleteLater);
    }
}

void FreedesktopNotifier::send(const QString &identifier, const QString &title, const QString &body,
                               const QStringList &actions, const std::optional<QString> &loopID, uchar urgency)
{
    m_closeWhenShown.remove(identifier);
    if (!m_bus.isConnected()) {
        noServer(QStringLiteral("no session bus"));
        Q_EMIT notifyFinished(identifier, false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Notify"));
    // The desktop entry's name ties the notice to the installed program (its name and settings in
    // the desktop's notification list); the icon is the program's own.
    const QVariantMap hints{{QStringLiteral("desktop-entry"), QStringLiteral("corvick")},
                            {QStringLiteral("urgency"), QVariant::fromValue(urgency)}};
    call << QStringLiteral("Corvick") << static_cast<uint>(m_numbers.value(identifier, 0)) << QStringLiteral("corvick")
         << title << body << actions << hints << static_cast<int>(-1);
    ++m_notifying;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, m_callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, identifier, loopID](QDBusPendingCallWatcher *self) {
                self->deleteLater();
                --m_notifying;
                const QDBusPendingReply<uint> reply = *self;
                if (reply.isError()) {
                    if (m_notifying == 0)
                        m_early.clear();
                    noServer(reply.error().message());
                    Q_EMIT notifyFinished(identifier, false);
                    return;
                }
                const uint number = reply.value();
                const auto previous = m_numbers.constFind(identifier);
                if (previous != m_numbers.cend() && *previous != number)
                    m_payloads.remove(*previous);
                m_numbers.insert(identifier, number);
                m_payloads.insert(number, Shown{identifier, loopID});
                replayEarly(number);
                if (m_notifying == 0)
                    m_early.clear();
                if (m_closeWhenShown.remove(identifier) && m_numbers.contains(identifier))
                    remove({identifier});
                Q_EMIT notifyFinished(identifier, true);
            });
}

void FreedesktopNotifier::replayEarly(uint number)
{
    QList<Early> held;
    m_early.removeIf([&](const Early &early) {
        if (early.number != number)
            return false;
        held.append(early);
        return true;
    });
    for (const Early &early : std::as_const(held)) {
        if (early.action)
            onActionInvoked(number, *early.action);
        else
            onClosed(number, 0);
    }
}

void FreedesktopNotifier::onActionInvoked(uint number, const QString &action)
{
    if (!knownAction(action))
        return;
    const auto shown = m_payloads.constFind(number);
    if (shown == m_payloads.cend() && m_notifying > 0) {
        m_early.append(Early{number, action});
        return;
    }
    // A token goes with the one answer it came before.
    const QString token = m_tokens.take(number);
    if (shown == m_payloads.cend() || !shown->loopID)
        return;
    const QString loopID = *shown->loopID;
    const QString answer = action == u"default" ? QStringLiteral("LINK") : action;
    QMetaObject::invokeMethod(
        this,
        [this, loopID, answer, token] {
            if (onAction)
                onAction(loopID, answer, token);
        },
        Qt::QueuedConnection);
}

void FreedesktopNotifier::onActivationToken(uint number, const QString &token)
{
    m_tokens.insert(number, token);
}

void FreedesktopNotifier::onClosed(uint number, uint)
{
    m_tokens.remove(number);
    const auto shown = m_payloads.constFind(number);
    if (shown == m_payloads.cend()) {
        if (m_notifying > 0)
            m_early.append(Early{number, std::nullopt});
        return;
    }
    const auto current = m_numbers.constFind(shown->identifier);
    if (current != m_numbers.cend() && *current == number)
        m_numbers.erase(current);
    m_payloads.erase(shown);
}

void FreedesktopNotifier::noServer(const QString &why)
{
    if (m_reportedMissing)
        return;
    m_reportedMissing = true;
    qCWarning(platformLog) << "notifications are not shown:" << why;
}

QString FreedesktopNotifier::bodyText(const QString &text) const
{
    if (!m_bodyMarkup)
        return text;
    QString escaped = text;
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"));
    escaped.replace(QLatin1Char('<'), QStringLiteral("&lt;"));
    escaped.replace(QLatin1Char('>'), QStringLiteral("&gt;"));
    return escaped;
}

} // namespace Corvick
