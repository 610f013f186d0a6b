// The All jobs page's state: the query and the selection the main window binds to, the four filter
// menus, the Today chip, the sorted rows and the footer. Recomputed on the store's change signals
// (once per event-loop turn); the sort order is the page's own and starts newest first.
#pragma once

#include "Corvick/UI/AllJobs/AllJobsModel.hpp"
#include "Corvick/UI/AllJobs/AllJobsProxyModel.hpp"
#include "CorvickCore/Presenters/AllLoopsQuery.hpp"

#include <QObject>
#include <QTimeZone>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace Corvick {
class Store;
}

namespace Corvick::AllJobs {

class AllJobsViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main window")
    /// @brief The search text, used as typed.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY queryChanged)
    /// @brief The chosen contact, "" for all.
    Q_PROPERTY(QString person READ person WRITE setPerson NOTIFY queryChanged)
    /// @brief The chosen project id, "" for all.
    Q_PROPERTY(QString project READ project WRITE setProject NOTIFY queryChanged)
    /// @brief The chosen state word, "" for all.
    Q_PROPERTY(QString state READ state WRITE setState NOTIFY queryChanged)
    /// @brief The chosen source word, "" for all.
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY queryChanged)
    /// @brief The Today section the page starts from, "" for every job.
    Q_PROPERTY(QString todaySection READ todaySection WRITE setTodaySection NOTIFY queryChanged)
    /// @brief The selected job's identifier, "" for none; the main window's `selected`.
    Q_PROPERTY(QString selected READ selected WRITE setSelected NOTIFY selectedChanged)
    /// @brief The selected job's row in `rows`, or -1 when it is not shown.
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectedRowChanged)
    /// @brief "Today · <section>", or "" without a Today section.
    Q_PROPERTY(QString chipText READ chipText NOTIFY queryChanged)
    /// @brief Menu choices as {tag, label}, "All …" first.
    Q_PROPERTY(QVariantList personChoices READ personChoices NOTIFY choicesChanged)
    Q_PROPERTY(QVariantList projectChoices READ projectChoices NOTIFY choicesChanged)
    Q_PROPERTY(QVariantList stateChoices READ stateChoices NOTIFY choicesChanged)
    Q_PROPERTY(QVariantList sourceChoices READ sourceChoices NOTIFY choicesChanged)
    /// @brief "<n> jobs".
    Q_PROPERTY(QString footer READ footer NOTIFY rowsChanged)
    /// @brief True when no row is shown.
    Q_PROPERTY(bool empty READ empty NOTIFY rowsChanged)
    /// @brief "Open selected" is enabled.
    Q_PROPERTY(bool canOpenSelected READ canOpenSelected NOTIFY selectedChanged)
    /// @brief The sorted rows.
    Q_PROPERTY(Corvick::AllJobs::AllJobsProxyModel *rows READ rows CONSTANT)

public:
    AllJobsViewModel(Store &store, QTimeZone zone = QTimeZone::systemTimeZone(), QObject *parent = nullptr);

    [[nodiscard]] const AllLoopsQuery &query() const { return m_query; }
    void setQuery(const AllLoopsQuery &query);
    [[nodiscard]] QString text() const { return m_query.text; }
    void setText(const QString &value);
    [[nodiscard]] QString person() const { return m_query.person; }
    void setPerson(const QString &value);
    [[nodiscard]] QString project() const { return m_query.project; }
    void setProject(const QString &value);
    [[nodiscard]] QString state() const { return m_query.state; }
    void setState(const QString &value);
    [[nodiscard]] QString source() const { return m_query.source; }
    void setSource(const QString &value);
    [[nodiscard]] QString todaySection() const { return m_query.todaySection; }
    void setTodaySection(const QString &value);
    [[nodiscard]] QString selected() const { return m_selected; }
    void setSelected(const QString &id);
    [[nodiscard]] int selectedRow() const { return m_selectedRow; }

    [[nodiscard]] QString chipText() const;
    [[nodiscard]] QVariantList personChoices() const { return m_personChoices; }
    [[nodiscard]] QVariantList projectChoices() const { return m_projectChoices; }
    [[nodiscard]] QVariantList stateChoices() const { return m_stateChoices; }
    [[nodiscard]] QVariantList sourceChoices() const { return m_sourceChoices; }
    [[nodiscard]] QString footer() const;
    [[nodiscard]] bool empty() const { return m_proxy.rowCount() == 0; }
    [[nodiscard]] bool canOpenSelected() const { return !m_selected.isEmpty(); }
    [[nodiscard]] AllJobsProxyModel *rows() { return &m_proxy; }
    [[nodiscard]] AllJobsModel *jobs() { return &m_model; }

    /// @brief Recomputes rows, menus and counts now.
    Q_INVOKABLE void refresh();
    /// @brief "Clear": empties all six fields of the query.
    Q_INVOKABLE void clear();
    /// @brief A header click on a column (Job, Person and Updated sort; others do nothing).
    Q_INVOKABLE void sortBy(int column);
    /// @brief Selects the job shown at the row of `rows`.
    Q_INVOKABLE void selectRow(int row);
    /// @brief The title button of a row.
    Q_INVOKABLE void open(const QString &jobID);
    /// @brief "Open selected".
    Q_INVOKABLE void openSelected();
    /// @brief The table's column widths for its width (see AllJobsModel::columnWidths).
    Q_INVOKABLE QVariantList columnWidths(qreal available) const;

Q_SIGNALS:
    void queryChanged();
    void selectedChanged();
    void selectedRowChanged();
    void choicesChanged();
    void rowsChanged();
    void openRequested(const QString &jobID);

private:
    void scheduleRefresh();
    void refreshRows();
    void refreshChoices();
    void updateSelectedRow();

    Store &m_store;
    QTimeZone m_zone;
    AllJobsModel m_model;
    AllJobsProxyModel m_proxy;
    AllLoopsQuery m_query;
    QString m_selected;
    int m_selectedRow = -1;
    QTimer m_refreshTimer;
    QVariantList m_personChoices;
    QVariantList m_projectChoices;
    QVariantList m_stateChoices;
    QVariantList m_sourceChoices;
};

} // namespace Corvick::AllJobs
