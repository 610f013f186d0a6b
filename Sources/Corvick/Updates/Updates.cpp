// The update holder.
#include "Corvick/Updates/Updates.hpp"

#include "Corvick/Platform/TransportOptions.hpp"

#include <QPointer>
#include <QSysInfo>

#ifndef CORVICK_UPDATE_HOST
// Fetches release information on a timer and publishes an offer when it suits the running version
// and system. start() makes the first check and sets the timer; each check() launches run() as a
// coroutine, and its result reaches observers through setOffer(). A failed fetch leaves the
// current offer standing.
#define CORVICK_UPDATE_HOST ""
#endif
#ifndef CORVICK_VERSION
#define CORVICK_VERSION "0"
#endif

namespace Corvick {

Updates::Updates(Options options, QObject *parent)
    : QObject(parent)
    , m_options(std::move(options))
{
}

Updates::~Updates() = default;

Updates::Options Updates::buildOptions()
{
    Options options;
    options.host = QStringLiteral(CORVICK_UPDATE_HOST);
    options.version = QStringLiteral(CORVICK_VERSION);
    options.system = UpdateCheck::SystemVersion::parse(QSysInfo::productVersion());
    options.transport = std::make_shared<ConnectorKit::URLSessionTransport>(TransportOptions::program());
    return options;
}

Updates &Updates::shared()
{
    // Made on first use and never deleted, so its timer is not torn down among the static objects
    // at exit.
    static Updates *holder = new Updates(buildOptions());
    return *holder;
}

void Updates::start()
{
    if (m_timer || m_options.host.isEmpty())
        return;
    check();
    m_timer = std::make_unique<QTimer>();
    // UpdateCheck::interval is in seconds, QTimer takes milliseconds.
    m_timer->setInterval(UpdateCheck::interval * 1000);
    connect(m_timer.get(), &QTimer::timeout, this, &Updates::check);
    m_timer->start();
}

void Updates::check()
{
    QCoro::connect(run(), this, [] {});
}

QCoro::Task<void> Updates::run()
{
    QPointer<Updates> self(this);
    // The copy keeps the transport and host alive in the coroutine even if the holder is deleted
    // during the fetch.
    const Options options = m_options;
    std::optional<ReleaseInfo> info;
    try {
        auto fetching = UpdateCheck::fetch(options.transport, options.host, options.timeout);
        info = co_await std::move(fetching);
    } catch (...) {
        // Every failure is silent: the next daily check tries again.
        co_return;
    }
    if (!self)
        co_return;
    setOffer(UpdateCheck::offer(*info, options.version, options.system, options.host));
}

void Updates::installDemo()
{
    setOffer(UpdateCheck::demoOffer(m_options.host));
}

void Updates::setOffer(std::optional<ReleaseInfo> offer)
{
    // A repeated check that finds the same release sends no signal.
    if (offer == m_offer)
        return;
    m_offer = std::move(offer);
    Q_EMIT offerChanged();
}

} // namespace Corvick
