// The People screen: the directory built from the store and the people model, the search and the
// four filters, the sortable table, the selection the main window keeps, the page beside the table
// (a known person's or a seen address's), the empty states and the summary. Recomputed on the
// store's, the people model's and the feature model's change signals, once per event-loop turn.
#pragma once

#include "Corvick/UI/People/PeopleProxyModel.hpp"
#include "Corvick/UI/People/PeopleTableModel.hpp"
#include "Corvick/UI/People/PersonViewModel.hpp"
#include "Corvick/UI/People/SeenPersonViewModel.hpp"
#include "CorvickCore/People/PeopleQuery.hpp"

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimeZone>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace Corvick {
class FeatureModel;
class Store;
} // namespace Corvick

namespace Corvick::People {

class PeopleModel;

class PeopleViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main window")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY queryChanged)
    /// @brief The chosen project id, "" for all.
    Q_PROPERTY(QString business READ business WRITE setBusiness NOTIFY queryChanged)
    Q_PROPERTY(QString role READ role WRITE setRole NOTIFY queryChanged)
    Q_PROPERTY(QString channel READ channel WRITE setChannel NOTIFY queryChanged)
    /// @brief "yes", "no" or "".
    Q_PROPERTY(QString openJobs READ openJobs WRITE setOpenJobs NOTIFY queryChanged)
    /// @brief The selected row id, "" for none; the main window's People selection.
    Q_PROPERTY(QString selection READ selection WRITE setSelection NOTIFY selectionChanged)
    /// @brief The selected row's place in `rows`, -1 when not shown.
    Q_PROPERTY(int selectedRow READ selectedRow NOTIFY selectionChanged)
    /// @brief "person", "seen" or "none": which page stands beside the table.
    Q_PROPERTY(QString detailKind READ detailKind NOTIFY selectionChanged)
    Q_PROPERTY(Corvick::People::SeenPersonViewModel *seen READ seen NOTIFY selectionChanged)
    Q_PROPERTY(Corvick::People::PersonViewModel *person READ person CONSTANT)
    /// @brief Menu choices {tag, label}, the title first.
    Q_PROPERTY(QVariantList businessChoices READ businessChoices NOTIFY choicesChanged)
    Q_PROPERTY(QVariantList roleChoices READ roleChoices NOTIFY choicesChanged)
    Q_PROPERTY(QVariantList channelChoices READ channelChoices NOTIFY choicesChanged)
    Q_PROPERTY(QVariantList openJobsChoices READ openJobsChoices CONSTANT)
    /// @brief "12 people · 3 with open jobs".
    Q_PROPERTY(QString summary READ summary NOTIFY rowsChanged)
    /// @brief True when no row is shown: the empty state covers the split view.
    Q_PROPERTY(bool empty READ empty NOTIFY rowsChanged)
    Q_PROPERTY(QString emptyTitle READ emptyTitle NOTIFY rowsChanged)
    Q_PROPERTY(QString emptyMessage READ emptyMessage NOTIFY rowsChanged)
    Q_PROPERTY(Corvick::People::PeopleProxyModel *rows READ rows CONSTANT)

public:
    // `actions` carry out a seen person's proposal (none: "Propose" changes nothing).
    PeopleViewModel(Store &store, PeopleModel &people, FeatureModel &features, std::shared_ptr<PeopleActions> actions,
                    QTimeZone zone = QTimeZone::systemTimeZone(), QObject *parent = nullptr);

    [[nodiscard]] const PeopleQuery &query() const { return m_query; }
    void setQuery(const PeopleQuery &query);
    [[nodiscard]] QString text() const { return m_query.text; }
    void setText(const QString &value);
    [[nodiscard]] QString business() const { return m_query.business; }
    void setBusiness(const QString &value);
    [[nodiscard]] QString role() const { return m_query.role; }
    void setRole(const QString &value);
    [[nodiscard]] QString channel() const { return m_query.channel; }
    void setChannel(const QString &value);
    [[nodiscard]] QString openJobs() const { return m_query.openJobs; }
    void setOpenJobs(const QString &value);

    [[nodiscard]] const QString &selection() const { return m_selection; }
    void setSelection(const QString &id);
    [[nodiscard]] int selectedRow() const;
    [[nodiscard]] QString detailKind() const;
    [[nodiscard]] SeenPersonViewModel *seen() const { return m_seen; }
    [[nodiscard]] PersonViewModel *person() const { return m_person; }

    [[nodiscard]] const QVariantList &businessChoices() const { return m_businessChoices; }
    [[nodiscard]] const QVariantList &roleChoices() const { return m_roleChoices; }
    [[nodiscard]] const QVariantList &channelChoices() const { return m_channelChoices; }
    [[nodiscard]] QVariantList openJobsChoices() const;
    [[nodiscard]] QString summary() const { return PeopleQuery::summary(m_visible); }
    [[nodiscard]] bool empty() const { return m_visible.isEmpty(); }
    [[nodiscard]] QString emptyTitle() const;
    [[nodiscard]] QString emptyMessage() const;
    [[nodiscard]] PeopleProxyModel *rows() { return &m_proxy; }
    [[nodiscard]] PeopleTableModel *table() { return &m_table; }
    [[nodiscard]] const QList<PersonRow> &directory() const { return m_directory; }
    [[nodiscard]] const QList<PersonRow> &visible() const { return m_visible; }
    [[nodiscard]] QStringList visibleIDs() const;

    /// @brief The person the window was asked to show; selected on show and on each new request.
    void setRequestedID(const QString &id);
    /// @brief The screen came on screen: runs the request's selection.
    Q_INVOKABLE void shown();
    /// @brief "Clear": empties the query and the sort.
    Q_INVOKABLE void clear();
    /// @brief A header click.
    Q_INVOKABLE void sortBy(int column);
    /// @brief The table's column widths for its width (see PeopleTableModel::columnWidths).
    Q_INVOKABLE QVariantList columnWidths(qreal available) const;
    /// @brief A row click in the table.
    Q_INVOKABLE void selectRow(int row);
    /// @brief Rebuilds the directory now (the signals do it once per event-loop turn).
    Q_INVOKABLE void refresh();

Q_SIGNALS:
    void queryChanged();
    void selectionChanged();
    void choicesChanged();
    void rowsChanged();
    void openRequested(const QString &jobID);
    void handOffRequested(const QString &name);
    void learnedRequested();

private:
    void refreshVisible(bool fresh = false);
    void selectRequested();
    void followVisible();
    void showDetail(bool fresh = false);
    void writeSelection(const QString &id);

    Store &m_store;
    PeopleModel &m_people;
    FeatureModel &m_features;
    std::shared_ptr<PeopleActions> m_actions;
    QTimeZone m_zone;
    PeopleTableModel m_table;
    PeopleProxyModel m_proxy;
    PeopleQuery m_query;
    QString m_selection;
    QString m_requestedID;
    QList<PersonRow> m_directory;
    QList<PersonRow> m_visible;
    QStringList m_visibleIDs;
    QPointer<SeenPersonViewModel> m_seen;
    PersonViewModel *m_person;
    QString m_detailID;
    QTimer m_refreshTimer;
    QVariantList m_businessChoices;
    QVariantList m_roleChoices;
    QVariantList m_channelChoices;
};

} // namespace Corvick::People
