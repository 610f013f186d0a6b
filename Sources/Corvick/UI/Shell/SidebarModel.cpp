// The sidebar's counts, sync line, owner name and update offer.
#include "Corvick/UI/Shell/SidebarModel.hpp"

#include "Corvick/UI/Kit/SourceLook.hpp"
#include "Corvick/UI/Shell/OpenJobsSnapshot.hpp"
#include "Corvick/UI/Shell/ShellLog.hpp"
#include "CorvickCore/Agent/LocalAgentDetector.hpp"
#include "CorvickCore/Persistence/DemoMarker.hpp"
#include "CorvickCore/Presenters/TodayView.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/OffMain.hpp"
#include "CorvickCore/Support/Owner.hpp"

#include <QDesktopServices>
#include <QGuiApplication>
#include <QPointer>
#include <QUrl>

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

#include <algorithm>

namespace Corvick {

int BusinessListModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant BusinessListModel::data(const QModelIndex &index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid))
        return {};
    const Row &row = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return row.id;
    case NameRole:
        return row.name;
    case CountRole:
        return row.count;
    default:
        return {};
    }
}

QHash<int, QByteArray> BusinessListModel::roleNames() const
{
    return {{IdRole, "businessId"}, {NameRole, "name"}, {CountRole, "count"}};
}

void BusinessListModel::update(const QList<Row> &rows)
{
    const bool sameKeys =
        rows.size() == m_rows.size() &&
        std::equal(rows.begin(), rows.end(), m_rows.begin(), [](const Row &a, const Row &b) { return a.id == b.id; });
    if (!sameKeys) {
        beginResetModel();
        m_rows = rows;
        endResetModel();
        return;
    }
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i] == m_rows[i])
            continue;
        QList<int> roles;
        if (rows[i].name != m_rows[i].name)
            roles.append(NameRole);
        if (rows[i].count != m_rows[i].count)
            roles.append(CountRole);
        m_rows[i] = rows[i];
        Q_EMIT dataChanged(index(int(i)), index(int(i)), roles);
    }
}

SidebarModel::SidebarModel(OpenJobsSnapshot &jobs, std::function<QDateTime()> now, QObject *parent)
    : QObject(parent)
    , m_jobs(jobs)
    , m_store(jobs.store())
    , m_now(now ? std::move(now) : [] { return QDateTime::currentDateTimeUtc(); })
    , m_demo(m_store.isDemoData())
    , m_ownerName(fullUserName())
{
    // A folder kept demo data by a damaged marker says why on the card that says agents are paused.
    if (m_demo)
        m_demoProblem = DemoMarker::inspect(m_store.home()).problem;
    openUrl = [](const QUrl &url) { QDesktopServices::openUrl(url); };
    connect(&jobs, &OpenJobsSnapshot::changed, this, &SidebarModel::refresh);
    for (auto signal : {&Store::checkingChanged, &Store::pausedChanged})
        connect(&m_store, signal, this, &SidebarModel::refresh);
    connect(&m_store, &Store::freshnessChanged, this, &SidebarModel::syncChanged);
    m_syncClock.setInterval(60'000);
    connect(&m_syncClock, &QTimer::timeout, this, &SidebarModel::syncChanged);
    m_syncClock.start();
    refresh();
}

void SidebarModel::refresh()
{
    // The jobs Today's list shows and the drafts its "Ready to approve" jobs hold, which the review
    // button opens: the figures beside them on Today count the same.
    m_todayCount = int(m_jobs.todayJobs());
    m_draftCount = int(m_jobs.readyDrafts());
    QList<BusinessListModel::Row> rows;
    for (const Project &project : m_store.projects().projects) {
        rows.append({project.id, project.name, int(m_jobs.openIn(project.id))});
    }
    m_businesses.update(rows);
    Q_EMIT changed();
    Q_EMIT syncChanged();
}

QString SidebarModel::agentsTitle() const
{
    if (m_demo)
        return QStringLiteral("Agents paused (demo)");
    switch (m_claude) {
    case Tool::found:
        return QStringLiteral("Agents ready");
    case Tool::missing:
        return QStringLiteral("Claude Code isn't installed");
    case Tool::unknown:
        break;
    }
    return QStringLiteral("Looking for Claude Code…");
}

QString SidebarModel::agentsText() const
{
    if (m_demoProblem)
        return *m_demoProblem;
    if (!m_demo && m_claude == Tool::missing)
        return QStringLiteral("Install it with npm install -g @anthropic-ai/claude-code. Until then nothing is "
                              "triaged or drafted.");
    return QStringLiteral("Claude Code and Codex run on this computer, read-only. You approve every message before "
                          "it goes out.");
}

void SidebarModel::watchAgents(std::shared_ptr<const AgentDetecting> detector)
{
    if (m_demo)
        return;
    m_detector = std::move(detector);
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
        if (state == Qt::ApplicationActive)
            detectAgents();
    });
    detectAgents();
}

void SidebarModel::detectAgents()
{
    if (m_detecting || !m_detector)
        return;
    m_detecting = true;
    // The search may ask the login shell: off the main thread.
    QCoro::Task<bool> search = offMain([detector = m_detector, configured = m_store.config().claudePath] {
        return detector->path(QStringLiteral("claude"), configured).has_value();
    });
    QCoro::connect(std::move(search), this, [this](bool found) {
        m_detecting = false;
        const Tool now = found ? Tool::found : Tool::missing;
        if (now == m_claude)
            return;
        m_claude = now;
        Q_EMIT agentsChanged();
    });
}

QString SidebarModel::reviewText() const
{
    return TodayView::draftsToReview(m_draftCount);
}

namespace {

QString sourceName(const QString &freshnessID)
{
    const std::optional<Source> source = Kit::sourceForFreshnessID(freshnessID);
    return source ? Kit::sourceName(*source) : freshnessID;
}

// "5 min. ago" in the user's language, ICU's short style.
QString relativeTime(const QDateTime &at, const QDateTime &now)
{
    UErrorCode status = U_ZERO_ERROR;
    icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_SHORT,
                                             UDISPCTX_CAPITALIZATION_NONE, status);
    if (U_FAILURE(status))
        return {};
    const qint64 seconds = at.secsTo(now);
    double amount = 0;
    URelativeDateTimeUnit unit = UDAT_REL_UNIT_SECOND;
    if (seconds < 60) {
        amount = double(seconds);
    } else if (seconds < 3600) {
        amount = double(seconds / 60);
        unit = UDAT_REL_UNIT_MINUTE;
    } else if (seconds < 86400) {
        amount = double(seconds / 3600);
        unit = UDAT_REL_UNIT_HOUR;
    } else {
        amount = double(seconds / 86400);
        unit = UDAT_REL_UNIT_DAY;
    }
    icu::UnicodeString text;
    formatter.formatNumeric(-amount, unit, text, status);
    if (U_FAILURE(status))
        return {};
    return QString(reinterpret_cast<const QChar *>(text.getBuffer()), text.length());
}

} // namespace

QString SidebarModel::syncLine(const QList<SourceFreshness> &freshness, const QDateTime &now)
{
    for (const SourceFreshness &entry : freshness)
        if (entry.lastError)
            return sourceName(entry.id) + QStringLiteral(" needs attention");
    std::optional<QDateTime> stalest;
    for (const SourceFreshness &entry : freshness)
        if (entry.lastSuccessAt && (!stalest || *entry.lastSuccessAt < *stalest))
            stalest = entry.lastSuccessAt;
    if (!stalest)
        return QStringLiteral("No sources checked yet");
    return QStringLiteral("Synced ") + relativeTime(*stalest, now);
}

QString SidebarModel::syncLine() const
{
    return syncLine(m_store.freshnessInUse(), m_now());
}

bool SidebarModel::syncError() const
{
    const QList<SourceFreshness> freshness = m_store.freshnessInUse();
    return std::any_of(freshness.begin(), freshness.end(),
                       [](const SourceFreshness &f) { return f.lastError.has_value(); });
}

bool SidebarModel::checking() const
{
    return m_store.checking();
}

bool SidebarModel::busy() const
{
    return m_store.checking() || m_store.paused() || m_demo || m_store.readOnly();
}

QString SidebarModel::syncTooltip() const
{
    return m_store.paused() ? QStringLiteral("Checking is paused") : QStringLiteral("Check for new messages now");
}

QString SidebarModel::fullUserName()
{
    const QString full = Owner::fullUserName().trimmed();
    return full.isEmpty() ? Owner::loginName() : full;
}

void SidebarModel::setUpdateOffer(const QString &version, const QString &url)
{
    m_updateVersion = version;
    m_updateUrl = url;
    Q_EMIT updateChanged();
}

void SidebarModel::download()
{
    if (m_updateVersion.isEmpty())
        return;
    const QUrl url(m_updateUrl, QUrl::StrictMode);
    // Only an https address leaves the program.
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        qCWarning(shellLog) << "Update address dropped, not https:" << m_updateUrl;
        return;
    }
    openUrl(url);
}

} // namespace Corvick
