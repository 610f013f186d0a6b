// The source problem card.
#include "Corvick/UI/Setup/SourceSetupCardModel.hpp"

#include "CorvickCore/Setup/SourceSetupCard.hpp"

#include <QDir>
#include <QFileInfo>
#include <QPointer>

namespace Corvick::Setup {

SourceSetupCardModel::SourceSetupCardModel(Services services, QObject *parent)
    : QObject(parent)
    , m_services(std::move(services))
{
    if (m_services.home.isEmpty())
        m_services.home = QDir::homePath();
}

void SourceSetupCardModel::setSources(QList<SourceFreshness> sources)
{
    m_sources = std::move(sources);
    Q_EMIT changed();
}

QString SourceSetupCardModel::title() const
{
    return m_sources.isEmpty() ? QString() : SourceSetupCard::title(m_sources);
}

QVariantList SourceSetupCardModel::rows() const
{
    QVariantList rows;
    for (const SourceSetupCard::Row &row : SourceSetupCard::rows(m_sources)) {
        rows.append(QVariantMap{{QStringLiteral("title"), row.title},
                                {QStringLiteral("detail"), row.detail},
                                {QStringLiteral("actions"), row.actions}});
    }
    return rows;
}

void SourceSetupCardModel::check()
{
    if (m_checking || !m_services.check)
        return;
    m_checking = true;
    Q_EMIT changed();
    QCoro::connect(runCheck(), this, [] {});
}

QCoro::Task<void> SourceSetupCardModel::runCheck()
{
    QPointer<SourceSetupCardModel> self(this);
    try {
        auto cycle = m_services.check();
        co_await std::move(cycle);
    } catch (const std::exception &error) {
        // The cycle records its own failures in the sources' freshness.
        qWarning("source card check: %s", error.what());
    }
    if (!self)
        co_return;
    m_checking = false;
    Q_EMIT changed();
}

void SourceSetupCardModel::act(int row, const QString &action)
{
    const QList<SourceSetupCard::Row> rows = SourceSetupCard::rows(m_sources);
    if (row < 0 || row >= rows.size() || !rows.at(row).actions.contains(action))
        return;
    if (action == QLatin1String("Show in file manager")) {
        if (!m_services.desktop)
            return;
        m_services.desktop->reveal(sourcesFolder(m_services.home));
    } else if (action == QLatin1String("Reopen Corvick")) {
        if (m_services.desktop)
            m_services.desktop->relaunch();
    } else if (!rows.at(row).workApp.isEmpty() && m_services.runSetup) {
        // "Reconnect Slack" / "Open work apps": setup at the accounts step, where work apps connect.
        (void)m_services.runSetup(QStringLiteral("accounts"));
    }
}

} // namespace Corvick::Setup
