// The sidebar's derived state: counts, businesses, the agents card, the sync line and the owner.
// It changes the route only through the main window's sidebar writer.
#pragma once

#include "CorvickCore/Domain/SendRecords.hpp"

#include <QAbstractListModel>
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

namespace Corvick {

class AgentDetecting;
class OpenJobsSnapshot;
class Store;

// The businesses of the project index with their open-job counts. A job change updates counts
// in place (dataChanged); only a change of the projects themselves resets the list.
class BusinessListModel : public QAbstractListModel
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the sidebar")

public:
    enum Role { IdRole = Qt::UserRole + 1, NameRole, CountRole };
    Q_ENUM(Role)

    struct Row
    {
        QString id;
        QString name;
        int count = 0;
        friend bool operator==(const Row &, const Row &) = default;
    };

    using QAbstractListModel::QAbstractListModel;
    [[nodiscard]] int rowCount(const QModelIndex &parent = {}) const override;
    [[nodiscard]] QVariant data(const QModelIndex &index, int role) const override;
    [[nodiscard]] QHash<int, QByteArray> roleNames() const override;
    void update(const QList<Row> &rows);
    [[nodiscard]] const QList<Row> &rows() const { return m_rows; }

private:
    QList<Row> m_rows;
};

class SidebarModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the application")

    Q_PROPERTY(bool demo READ demo CONSTANT)
    Q_PROPERTY(int todayCount READ todayCount NOTIFY changed)
    Q_PROPERTY(BusinessListModel *businesses READ businesses CONSTANT)
    Q_PROPERTY(int draftCount READ draftCount NOTIFY changed)
    Q_PROPERTY(QString reviewText READ reviewText NOTIFY changed)
    Q_PROPERTY(QString syncLine READ syncLine NOTIFY syncChanged)
    Q_PROPERTY(bool syncError READ syncError NOTIFY syncChanged)
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    Q_PROPERTY(bool busy READ busy NOTIFY changed)
    Q_PROPERTY(QString syncTooltip READ syncTooltip NOTIFY changed)
    Q_PROPERTY(QString ownerName READ ownerName CONSTANT)
    Q_PROPERTY(QString updateVersion READ updateVersion NOTIFY updateChanged)
    Q_PROPERTY(bool agentsReady READ agentsReady NOTIFY agentsChanged)
    Q_PROPERTY(bool agentsMissing READ agentsMissing NOTIFY agentsChanged)
    Q_PROPERTY(QString agentsTitle READ agentsTitle NOTIFY agentsChanged)
    Q_PROPERTY(QString agentsText READ agentsText NOTIFY agentsChanged)

public:
    // Over the store of `jobs`; both must outlive the model.
    SidebarModel(OpenJobsSnapshot &jobs, std::function<QDateTime()> now = {}, QObject *parent = nullptr);

    [[nodiscard]] bool demo() const { return m_demo; }
    [[nodiscard]] int todayCount() const { return m_todayCount; }
    [[nodiscard]] BusinessListModel *businesses() { return &m_businesses; }
    [[nodiscard]] int draftCount() const { return m_draftCount; }
    /// @brief "1 draft to review", "3 drafts to review"; "" with none.
    [[nodiscard]] QString reviewText() const;
    [[nodiscard]] QString syncLine() const;
    [[nodiscard]] bool syncError() const;
    [[nodiscard]] bool checking() const;
    /// @brief Checking, paused, demo data or read-only: the sync button is off.
    [[nodiscard]] bool busy() const;
    [[nodiscard]] QString syncTooltip() const;
    [[nodiscard]] QString ownerName() const { return m_ownerName; }
    [[nodiscard]] QString updateVersion() const { return m_updateVersion; }
    /// @brief True once the `claude` tool that triage and drafting run has been found.
    [[nodiscard]] bool agentsReady() const { return m_claude == Tool::found; }
    /// @brief True once the search has answered that `claude` is found nowhere (never with demo data).
    [[nodiscard]] bool agentsMissing() const { return !m_demo && m_claude == Tool::missing; }
    /// @brief "Agents ready"; "Claude Code isn't installed" when it is found nowhere; "Looking for
    /// Claude Code…" until the search has answered; with demo data "Agents paused (demo)".
    [[nodiscard]] QString agentsTitle() const;
    /// @brief The card's sentence: what the agents do, how to install the missing tool, or why a
    /// folder with a damaged demo marker stays demo data.
    [[nodiscard]] QString agentsText() const;

    // Looks for the `claude` tool with `detector` now (off the main thread) and again each time the
    // application becomes active, so an install made meanwhile is seen. Nothing with demo data.
    void watchAgents(std::shared_ptr<const AgentDetecting> detector);

    // The sync line over these records at `now`.
    [[nodiscard]] static QString syncLine(const QList<SourceFreshness> &freshness, const QDateTime &now);
    // The owner's name: the account's full name up to its first comma, else the login name.
    [[nodiscard]] static QString fullUserName();

    // An update offer as the update checker publishes it (none: empty version).
    void setUpdateOffer(const QString &version, const QString &url);
    /// @brief "Download": opens the offer's address when it is an https URL; anything else is
    /// logged and dropped.
    Q_INVOKABLE void download();
    // The opener of the offer's address (the desktop's by default; tests record).
    std::function<void(const QUrl &)> openUrl;

    // Recomputes the counts from the store.
    void refresh();

Q_SIGNALS:
    void changed();
    // The sync line: on every change of the sources' freshness and once a minute, so its
    // relative time keeps up with the clock.
    void syncChanged();
    void updateChanged();
    void agentsChanged();

private:
    OpenJobsSnapshot &m_jobs;
    Store &m_store;
    std::function<QDateTime()> m_now;
    bool m_demo = false;
    std::optional<QString> m_demoProblem;
    int m_todayCount = 0;
    int m_draftCount = 0;
    BusinessListModel m_businesses;
    QString m_ownerName;
    QString m_updateVersion;
    QString m_updateUrl;
    QTimer m_syncClock;
    enum class Tool { unknown, found, missing };
    void detectAgents();
    std::shared_ptr<const AgentDetecting> m_detector;
    Tool m_claude = Tool::unknown;
    bool m_detecting = false;
};

} // namespace Corvick
