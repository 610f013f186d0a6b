// The People view-model.
#include "Corvick/UI/People/PeopleViewModel.hpp"

#include "Corvick/UI/People/PeopleModel.hpp"
#include "Corvick/UI/Tables/ColumnWidths.hpp"
#include "CorvickCore/People/FeatureModel.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QVariantMap>

#include <algorithm>
#include <vector>

namespace Corvick::People {

namespace {

// The distinct values, once each, in plain ascending text order, after the title.
QVariantList distinctChoices(const QString &title, QStringList values)
{
    // Sorting has to come first, because std::unique drops only equal neighbours: "tenant",
    // "owner", "tenant" sorts to "owner", "tenant", "tenant" and ends as two choices.
    std::sort(values.begin(), values.end());
    values.erase(std::unique(values.begin(), values.end()), values.end());
    // The title goes in with an empty tag, the same value an unset query field holds, so picking
    // it removes that filter.
    QVariantList choices{choice(QString(), title)};
    for (const QString &value : values)
        choices.append(choice(value, value));
    return choices;
}

} // namespace

// The final refresh() fills the table, menus and selection before the constructor returns, so the
// getters have data without waiting for a first signal. The person page is created once and reused
// for each known person, while seen pages come and go in showDetail().
PeopleViewModel::PeopleViewModel(Store &store, PeopleModel &people, FeatureModel &features,
                                 std::shared_ptr<PeopleActions> actions, QTimeZone zone, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_people(people)
    , m_features(features)
    , m_actions(std::move(actions))
    , m_zone(std::move(zone))
    , m_table(this)
    , m_proxy(m_table, this)
    , m_person(new PersonViewModel(store, features, this))
{
    // A single-shot timer at zero interval gathers signals: starting it again while it is pending
    // leaves one timeout, so three change signals in one event-loop turn cause one refresh. It
    // also keeps the store from being read inside its own aboutToChange signal.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, &PeopleViewModel::refresh);
    connect(&store, &Store::aboutToChange, &m_refreshTimer, qOverload<>(&QTimer::start));
    connect(&people, &PeopleModel::changed, &m_refreshTimer, qOverload<>(&QTimer::start));
    connect(&features, &FeatureModel::versionChanged, &m_refreshTimer, qOverload<>(&QTimer::start));
    // The page's requests are passed on as this object's own signals, so a listener need not
    // connect to the page itself.
    connect(m_person, &PersonViewModel::openRequested, this, &PeopleViewModel::openRequested);
    connect(m_person, &PersonViewModel::handOffRequested, this, &PeopleViewModel::handOffRequested);
    refresh();
}

void PeopleViewModel::refresh()
{
    // A direct call, such as from shown(), also covers any pending timeout, which would otherwise
    // repeat the whole rebuild.
    m_refreshTimer.stop();
    // The table must get the new directory before refreshVisible() runs, since the ranks computed
    // there are positions in both.
    m_directory = PeopleDirectory::build(PeopleDirectory::input(m_store, m_people.names(), m_people.mine()));
    m_table.update(m_directory, m_store.clock().now());

    // Businesses keep the store's order and are tagged by id, so two with the same name stay
    // separate choices. Roles and channels use their own text as the tag.
    QVariantList businesses{choice(QString(), QStringLiteral("All businesses"))};
    for (const Project &project : m_store.projects().projects)
        businesses.append(choice(project.id, project.name));
    QStringList roles;
    QStringList channels;
    for (const PersonRow &row : m_directory) {
        roles.append(row.roles);
        channels.append(row.channels);
    }
    QVariantList roleChoices = distinctChoices(QStringLiteral("All roles"), std::move(roles));
    QVariantList channelChoices = distinctChoices(QStringLiteral("All channels"), std::move(channels));
    // The signal is held back when all three lists are equal to the old ones, so an ordinary data
    // refresh does not make the menus reload.
    if (businesses != m_businessChoices || roleChoices != m_roleChoices || channelChoices != m_channelChoices) {
        m_businessChoices = std::move(businesses);
        m_roleChoices = std::move(roleChoices);
        m_channelChoices = std::move(channelChoices);
        Q_EMIT choicesChanged();
    }
    // Passing true marks the data as new, so the detail page is rebuilt even when the same person
    // stays selected.
    refreshVisible(true);
}

// Applies the query and the sort to the directory as it stands, then brings the visible rows, the
// selection and the detail page into line, in that order. Callers change m_query or the sort keys
// first and then call this.
void PeopleViewModel::refreshVisible(bool fresh)
{
    // The table holds the directory in its order, so a row's source position is its rank.
    std::vector<int> ranks(size_t(m_directory.size()), -1);
    // Holds directory positions, not rows. In a directory of four where the first and third match,
    // this becomes {0, 2} and the ranks {0, -1, 2, -1}, with -1 marking a row left out.
    QList<qsizetype> shown;
    for (qsizetype i = 0; i < m_directory.size(); ++i) {
        if (m_query.matches(m_directory.at(i))) {
            ranks[size_t(i)] = int(i);
            shown.append(i);
        }
    }
    // The proxy needs the new ranks before its row count and mapping are read below.
    m_proxy.setAcceptedRanks(std::move(ranks));
    // Unsorted, the proxy keeps the directory's order; sorted, it says which row comes where.
    if (!m_proxy.sortKeys().isEmpty()) {
        // Overwrites the positions in the proxy's order: {0, 2} becomes {2, 0} if the sort puts
        // the third row first. The second bound keeps the write inside the list should the two
        // counts differ.
        for (int row = 0; row < m_proxy.rowCount() && row < shown.size(); ++row)
            shown[row] = m_proxy.mapToSource(m_proxy.index(row, 0)).row();
    }
    // Every row in the directory's order (no search, no filter, no sort): the directory itself,
    // shared rather than copied row by row.
    const bool everyRow = shown.size() == m_directory.size() && m_proxy.sortKeys().isEmpty();
    QList<PersonRow> visible = everyRow ? m_directory : QList<PersonRow>();
    QStringList ids;
    ids.reserve(shown.size());
    if (!everyRow)
        visible.reserve(shown.size());
    for (const qsizetype source : shown) {
        if (!everyRow)
            visible.append(m_directory.at(source));
        ids.append(m_directory.at(source).id());
    }
    m_visible = std::move(visible);
    // Compared before the old ids are overwritten. The order of the ids counts too, so a new sort
    // also reaches followVisible(), which then keeps a selection that is still visible.
    const bool changed = ids != m_visibleIDs;
    m_visibleIDs = std::move(ids);
    // Both m_visible and m_visibleIDs are already new here, so slots reading the summary or the
    // empty state see matching data.
    Q_EMIT rowsChanged();
    if (changed)
        followVisible();
    showDetail(fresh);
    // Sent even when the selected id is the same, because selectedRow is notified by this signal
    // and a sort or filter can move the row.
    Q_EMIT selectionChanged();
}

QStringList PeopleViewModel::visibleIDs() const
{
    return m_visibleIDs;
}

// Keeps the selection on a visible row. A selection still shown stays; otherwise the directory is
// asked which row the id now belongs to, and that row's own id is stored; failing that, the first
// visible row is taken. With nothing visible, value(0) gives an empty string and so no selection.
void PeopleViewModel::followVisible()
{
    if (m_visibleIDs.contains(m_selection))
        return;
    if (!m_selection.isEmpty()) {
        if (const std::optional<PersonRow> row = PeopleDirectory::row(m_selection, m_directory);
            row && m_visibleIDs.contains(row->id())) {
            writeSelection(row->id());
            return;
        }
    }
    writeSelection(m_visibleIDs.value(0));
}

// A requested person found in the directory wins over the current selection. If there is no
// request or it is not found, an existing selection is left alone, and the first visible row is
// chosen only when nothing is selected. The request is not cleared, so each shown() applies it
// again.
void PeopleViewModel::selectRequested()
{
    if (!m_requestedID.isEmpty()) {
        if (const std::optional<PersonRow> row = PeopleDirectory::row(m_requestedID, m_directory)) {
            // The row must not be hidden by a filter; the sort order stays.
            setQuery(PeopleQuery());
            // Written after setQuery(), whose refreshVisible() may itself move the selection. The
            // detail and the signal follow explicitly because setQuery() returns early when the
            // query was already empty.
            writeSelection(row->id());
            showDetail();
            Q_EMIT selectionChanged();
            return;
        }
    }
    if (!m_selection.isEmpty())
        return;
    writeSelection(m_visibleIDs.value(0));
    showDetail();
    Q_EMIT selectionChanged();
}

// Sets the id without a signal or a detail update. Callers do both afterwards, so listeners hear
// of the change once the page matches it.
void PeopleViewModel::writeSelection(const QString &id)
{
    m_selection = id;
}

// The id is not checked against the visible rows: one that is not shown is still stored, with
// selectedRow at -1 and detailKind "none" until the next change of rows.
void PeopleViewModel::setSelection(const QString &id)
{
    if (m_selection == id)
        return;
    m_selection = id;
    showDetail();
    Q_EMIT selectionChanged();
}

void PeopleViewModel::setRequestedID(const QString &id)
{
    if (m_requestedID == id)
        return;
    m_requestedID = id;
    selectRequested();
}

// The refresh comes first so that the request is looked up in the current directory.
void PeopleViewModel::shown()
{
    refresh();
    selectRequested();
}

// Chooses the page for the selection: the reused person page for a known row, a
// SeenPersonViewModel for any other, none when the selection is not visible. At most one of
// m_detailID and m_seen is set afterwards, which detailKind() relies on.
void PeopleViewModel::showDetail(bool fresh)
{
    // Points into m_visible, so it must not be kept beyond this call; the next refreshVisible()
    // replaces that list.
    const PersonRow *row = nullptr;
    if (m_visibleIDs.contains(m_selection)) {
        for (const PersonRow &visible : m_visible) {
            if (visible.id() == m_selection) {
                row = &visible;
                break;
            }
        }
    }
    if (row && row->isKnown) {
        // A search keystroke keeps the same person: their page is rebuilt only for new data.
        if (fresh || m_detailID != row->id())
            m_person->setPerson(row->person, row->openJobs.toList());
        m_detailID = row->id();
    } else {
        m_detailID.clear();
    }
    // Deletion is deferred to the event loop, so a seen page whose own signal led here is not
    // destroyed while still running.
    if (!row || row->isKnown) {
        if (m_seen)
            m_seen->deleteLater();
        m_seen = nullptr;
        return;
    }
    // The same seen row is updated in place, so a refresh does not discard what the user has open
    // or typed on the page.
    if (m_seen && m_seen->rowID() == row->id()) {
        m_seen->setRow(*row);
        return;
    }
    // A new row's page starts afresh: no sheet, no typed name.
    if (m_seen)
        m_seen->deleteLater();
    m_seen = new SeenPersonViewModel(m_store, m_actions, *row, m_zone, this);
    connect(m_seen, &SeenPersonViewModel::openRequested, this, &PeopleViewModel::openRequested);
    connect(m_seen, &SeenPersonViewModel::learnedRequested, this, &PeopleViewModel::learnedRequested);
}

// Goes from id to table row to proxy row, since filter and sort make the last two differ. A row
// the proxy leaves out maps to an invalid index, whose row() is -1.
int PeopleViewModel::selectedRow() const
{
    const int source = m_table.rowOfID(m_selection);
    if (source < 0)
        return -1;
    return m_proxy.mapFromSource(m_table.index(source, 0)).row();
}

QString PeopleViewModel::detailKind() const
{
    if (!m_detailID.isEmpty())
        return QStringLiteral("person");
    return m_seen ? QStringLiteral("seen") : QStringLiteral("none");
}

QVariantList PeopleViewModel::openJobsChoices() const
{
    return {choice(QString(), QStringLiteral("All people")),
            choice(QStringLiteral("yes"), QStringLiteral("With open jobs")),
            choice(QStringLiteral("no"), QStringLiteral("Without open jobs"))};
}

// An empty directory means there is nobody at all; otherwise the text is for a search or filter
// that matched nothing.
QString PeopleViewModel::emptyTitle() const
{
    return m_directory.isEmpty() ? QStringLiteral("No people yet") : QStringLiteral("No matching people");
}

QString PeopleViewModel::emptyMessage() const
{
    return m_directory.isEmpty() ? QStringLiteral("People show up here once Corvick reads your texts, email and Quo "
                                                  "lines, or when you add someone to a business.")
                                 : QStringLiteral("Try another search or clear the filters.");
}

// The text and filter setters all come through here. An unchanged query stops early, so bindings
// that write back the same value cause no further work.
void PeopleViewModel::setQuery(const PeopleQuery &query)
{
    if (m_query.text == query.text && m_query.business == query.business && m_query.role == query.role &&
        m_query.channel == query.channel && m_query.openJobs == query.openJobs)
        return;
    m_query = query;
    Q_EMIT queryChanged();
    refreshVisible();
}

// Each setter copies the current query and changes one field, so setting the role keeps the text,
// business, channel and open-jobs filters.
#define CORVICK_QUERY_SETTER(Name, field)                                                                              \
    void PeopleViewModel::set##Name(const QString &value)                                                              \
    {                                                                                                                  \
        PeopleQuery query = m_query;                                                                                   \
        query.field = value;                                                                                           \
        setQuery(query);                                                                                               \
    }
CORVICK_QUERY_SETTER(Text, text)
CORVICK_QUERY_SETTER(Business, business)
CORVICK_QUERY_SETTER(Role, role)
CORVICK_QUERY_SETTER(Channel, channel)
CORVICK_QUERY_SETTER(OpenJobs, openJobs)
#undef CORVICK_QUERY_SETTER

void PeopleViewModel::clear()
{
    // The sort is dropped before either branch, as both end in refreshVisible(), which reads the
    // sort keys.
    m_proxy.setSortKeys({});
    if (m_query.text.isEmpty() && m_query.business.isEmpty() && m_query.role.isEmpty() && m_query.channel.isEmpty() &&
        m_query.openJobs.isEmpty()) {
        // The query did not change, so queryChanged stays silent, but the row order may have.
        refreshVisible();
        return;
    }
    m_query = PeopleQuery();
    Q_EMIT queryChanged();
    refreshVisible();
}

void PeopleViewModel::sortBy(int column)
{
    if (column < 0 || column >= PeopleTableModel::ColumnCount)
        return;
    m_proxy.sortBy(column);
    refreshVisible();
}

QVariantList PeopleViewModel::columnWidths(qreal available) const
{
    return Tables::toVariantList(PeopleTableModel::columnWidths(available));
}

void PeopleViewModel::selectRow(int row)
{
    // The row is a position in the sorted and filtered view, so the id is read through the proxy,
    // not from the directory.
    if (row < 0 || row >= m_proxy.rowCount())
        return;
    setSelection(m_proxy.index(row, 0).data(PeopleTableModel::RowIDRole).toString());
}

} // namespace Corvick::People
