// The All jobs view-model.
#include "Corvick/UI/AllJobs/AllJobsViewModel.hpp"

#include "Corvick/UI/Tables/ColumnWidths.hpp"
#include "CorvickCore/Presenters/TodayBuilder.hpp"
#include "CorvickCore/Presenters/TodayOrder.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QHash>
#include <QVariantMap>

#include <algorithm>
#include <map>

namespace Corvick::AllJobs {

namespace {

// Turns the store's loops into the filtered and sorted rows, the filter menus and the selection
// that QML binds to. A store signal arms a zero-interval timer that runs refresh(), which updates
// the source model first, then the menus, then the row ranks; a query change only redoes the
// ranks. The ranks are keyed by source-model row, so they fit only the model contents they were
// computed from. The selection is held as a job id and mapped to a row again after each change of
// rows or sort order.
QVariantMap choice(const QString &tag, const QString &label)
{
    return {{QStringLiteral("tag"), tag}, {QStringLiteral("label"), label}};
}

// The distinct values by their NFC form, in code-point order of that form; each shown as first met.
QVariantList distinctChoices(const QString &title, const QList<std::pair<QString, QString>> &values)
{
    std::map<QByteArray, std::pair<QString, QString>> byKey;
    // try_emplace leaves an existing key alone, so of two spellings with one key the first stays
    // and the later one is dropped.
    for (const auto &value : values)
        byKey.try_emplace(TodayOrder::idKey(value.first), value);
    // The empty tag stands for no filter. The label is built from the title: "Person" gives "All
    // persons", "Source" gives "All sources".
    QVariantList choices{choice(QString(), QStringLiteral("All ") + title.toLower() + QLatin1Char('s'))};
    for (const auto &[key, value] : byKey)
        choices.append(choice(value.first, value.second));
    return choices;
}

} // namespace

// The store is kept by reference and must outlive this object. The closing refresh() fills rows
// and menus at once instead of waiting for a first store signal.
AllJobsViewModel::AllJobsViewModel(Store &store, QTimeZone zone, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_zone(std::move(zone))
    , m_model(this)
    , m_proxy(m_model, this)
{
    m_proxy.setSortKeys({{AllJobsModel::UpdatedColumn, Qt::DescendingOrder}});
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, &AllJobsViewModel::refresh);
    // The braced list deduces one type, so the signals in it must share a signature; one with
    // other parameters needs its own connect.
    for (const auto signal :
         {&Store::loopsChanged, &Store::stepsChanged, &Store::freshnessChanged, &Store::heldSendsChanged})
        connect(&m_store, signal, this, &AllJobsViewModel::scheduleRefresh);
    refresh();
}

void AllJobsViewModel::scheduleRefresh()
{
    // A zero-interval single-shot timer: every change signal of one event-loop turn, one refresh.
    m_refreshTimer.start();
}

void AllJobsViewModel::setQuery(const AllLoopsQuery &query)
{
    if (m_query == query)
        return;
    m_query = query;
    // Emitted before the rows are redone: a handler of queryChanged still reads the old rows and
    // footer, and rowsChanged follows once they are current.
    Q_EMIT queryChanged();
    refreshRows();
}

// Each setter edits a copy and passes it to setQuery. Writing into m_query directly would make the
// comparison there find no difference and skip the signal and the refresh.
#define CORVICK_QUERY_SETTER(Name, field)                                                                              \
    void AllJobsViewModel::set##Name(const QString &value)                                                             \
    {                                                                                                                  \
        AllLoopsQuery query = m_query;                                                                                 \
        query.field = value;                                                                                           \
        setQuery(query);                                                                                               \
    }
CORVICK_QUERY_SETTER(Text, text)
CORVICK_QUERY_SETTER(Person, person)
CORVICK_QUERY_SETTER(Project, project)
CORVICK_QUERY_SETTER(State, state)
CORVICK_QUERY_SETTER(Source, source)
CORVICK_QUERY_SETTER(TodaySection, todaySection)
#undef CORVICK_QUERY_SETTER

void AllJobsViewModel::setSelected(const QString &id)
{
    if (m_selected == id)
        return;
    // The id is not checked against the store: an unknown one is kept, gives selectedRow -1 and
    // still counts for canOpenSelected.
    m_selected = id;
    Q_EMIT selectedChanged();
    updateSelectedRow();
}

QString AllJobsViewModel::chipText() const
{
    return m_query.todaySection.isEmpty() ? QString() : QStringLiteral("Today · ") + m_query.todaySection;
}

QString AllJobsViewModel::footer() const
{
    // No singular: one row reads "1 jobs".
    return QString::number(m_proxy.rowCount()) + QStringLiteral(" jobs");
}

void AllJobsViewModel::refresh()
{
    // A direct call also covers a refresh that is already queued, so the pending one is dropped.
    m_refreshTimer.stop();
    // Must come before refreshRows(), which looks up each job's row in this model.
    m_model.update(m_store.loops(), m_zone);
    refreshChoices();
    refreshRows();
}

void AllJobsViewModel::refreshRows()
{
    // Source row to display position. If the jobs to show sit at source rows 4, 0 and 7, the map
    // is 4 to 0, 0 to 1 and 7 to 2; rows not in it are not accepted.
    QHash<int, int> ranks;
    int rank = 0;
    const auto rankOf = [&](const Loop &loop) {
        const int row = m_model.rowOfID(loop.id);
        // A job the model does not hold, or a row already ranked, uses up no rank, so the ranks
        // stay consecutive from 0.
        if (row >= 0 && !ranks.contains(row))
            ranks.insert(row, rank++);
    };
    // Without a Today section the shown jobs are the store's own that match, in its order: read
    // where they stand, not copied (50,000 jobs copied each time the page opened).
    if (m_query.todaySection.isEmpty()) {
        ranks.reserve(m_store.loops().size());
        for (const Loop &loop : m_store.loops())
            if (m_query.matches(loop))
                rankOf(loop);
    } else {
        // Computed for the clock's current time; the passing of time alone does not redo it, only
        // the next refresh or query change.
        const QList<Loop> shown = TodayBuilder::allLoops(m_store, m_query, m_store.clock().now(), m_zone);
        ranks.reserve(shown.size());
        for (const Loop &loop : shown)
            rankOf(loop);
    }
    // The ranks go in before the signal because footer() and empty() read the proxy's row count,
    // and before updateSelectedRow() because it maps through the proxy.
    m_proxy.setAcceptedRanks(std::move(ranks));
    Q_EMIT rowsChanged();
    updateSelectedRow();
}

void AllJobsViewModel::refreshChoices()
{
    // The menus are built from all loops, not the filtered ones, so choosing a filter does not
    // shrink the other menus.
    QList<std::pair<QString, QString>> people;
    QList<std::pair<QString, QString>> sources;
    for (const Loop &loop : m_store.loops()) {
        people.append({loop.contact, loop.contact});
        sources.append({toWord(loop.source), SourceFreshness::displayName(toWord(loop.source))});
    }
    QVariantList projects{choice(QString(), QStringLiteral("All projects"))};
    for (const Project &project : m_store.projects().projects)
        projects.append(choice(project.id, project.name));
    QVariantList states{choice(QString(), QStringLiteral("All states"))};
    for (const LoopState state :
         {LoopState::needsYou, LoopState::working, LoopState::needsInput, LoopState::readyForYou, LoopState::sent,
          LoopState::waitingOnThem, LoopState::promised, LoopState::done})
        states.append(choice(toWord(state), label(state)));
    QVariantList personChoices = distinctChoices(QStringLiteral("Person"), people);
    QVariantList sourceChoices = distinctChoices(QStringLiteral("Source"), sources);
    // One signal serves all four menus, so it is skipped only when none of them changed; otherwise
    // each store change would make QML rebuild them.
    if (personChoices == m_personChoices && projects == m_projectChoices && states == m_stateChoices &&
        sourceChoices == m_sourceChoices)
        return;
    m_personChoices = std::move(personChoices);
    m_projectChoices = std::move(projects);
    m_stateChoices = std::move(states);
    m_sourceChoices = std::move(sourceChoices);
    Q_EMIT choicesChanged();
}

void AllJobsViewModel::updateSelectedRow()
{
    int row = -1;
    if (!m_selected.isEmpty()) {
        const int source = m_model.rowOfID(m_selected);
        // For a job that is filtered out, mapFromSource returns an invalid index, whose row() is
        // -1, the same value as for no selection.
        if (source >= 0)
            row = m_proxy.mapFromSource(m_model.index(source, 0)).row();
    }
    if (row == m_selectedRow)
        return;
    m_selectedRow = row;
    Q_EMIT selectedRowChanged();
}

void AllJobsViewModel::clear()
{
    // Replacing the whole query at once gives one queryChanged and one row refresh instead of one
    // per field.
    setQuery(AllLoopsQuery());
}

void AllJobsViewModel::sortBy(int column)
{
    if (column != AllJobsModel::JobColumn && column != AllJobsModel::PersonColumn &&
        column != AllJobsModel::UpdatedColumn)
        return;
    m_proxy.sortBy(column);
    // Sorting moves the selected job to another row although the selected id is unchanged.
    updateSelectedRow();
}

void AllJobsViewModel::selectRow(int row)
{
    if (row < 0 || row >= m_proxy.rowCount())
        return;
    setSelected(m_proxy.index(row, 0).data(AllJobsModel::JobIDRole).toString());
}

void AllJobsViewModel::open(const QString &jobID)
{
    // An empty id is ignored, so openSelected() does nothing when no job is selected.
    if (!jobID.isEmpty())
        Q_EMIT openRequested(jobID);
}

void AllJobsViewModel::openSelected()
{
    // The selection opens even when the filters hide its row.
    open(m_selected);
}

QVariantList AllJobsViewModel::columnWidths(qreal available) const
{
    return Tables::toVariantList(AllJobsModel::columnWidths(available));
}

} // namespace Corvick::AllJobs
