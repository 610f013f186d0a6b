// The Routines view-model.
#include "Corvick/UI/Routines/RoutinesViewModel.hpp"

#include "Corvick/UI/Tables/ErrorSentence.hpp"
#include "CorvickCore/Gateway/HeldSends.hpp"
#include "CorvickCore/People/FeatureModel.hpp"
#include "CorvickCore/Store/Store.hpp"

#include <QSet>
#include <QVariantMap>

namespace Corvick::Routines {

// Gathers what the Routines page shows from the feature model, the store and the routine actions,
// and carries out its buttons. Change signals lead to one deferred refresh(), which reloads
// everything and emits changed(); between refreshes a one-second tick renews only the held sends.
// Undo and promotion answers run through pageAction(), which keeps a failure for the page. Batch
// approval is a coroutine that can outlive the page, so the mark for a running group sits in the
// shared BatchApprovals object.
RoutinesViewModel::RoutinesViewModel(FeatureModel &features, Store &store, BatchApprovals &approvals, Options options,
                                     QObject *parent)
    : QObject(parent)
    , m_features(features)
    , m_store(store)
    , m_approvals(approvals)
    , m_options(std::move(options))
    , m_held(this)
    , m_proposed(features, this)
    , m_active(features, this)
{
    // A zero-interval single shot merges a burst of signals into one refresh(), run from the event
    // loop after the code that raised them has returned.
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, &RoutinesViewModel::refresh);
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, &RoutinesViewModel::tick);
    connect(&features, &FeatureModel::versionChanged, &m_refreshTimer, qOverload<>(&QTimer::start));
    connect(&approvals, &BatchApprovals::changed, &m_refreshTimer, qOverload<>(&QTimer::start));
    // Every announced change of the store (the batch groups follow steps, routines and trust).
    connect(&store, &Store::aboutToChange, &m_refreshTimer, qOverload<>(&QTimer::start));
    // Fills the page at once, without waiting for a first signal.
    refresh();
}

QString RoutinesViewModel::secondsLeft(const QDateTime &releaseAt, const QDateTime &now)
{
    // Whole seconds, rounded down and never below zero: 90,500 ms left gives "90 seconds left",
    // and a release time 2,500 ms in the past gives "0 seconds left".
    const qint64 left = std::max<qint64>(0, now.msecsTo(releaseAt) / 1000);
    return QString::number(left) + QStringLiteral(" seconds left");
}

QVariantList RoutinesViewModel::batchGroups() const
{
    QVariantList list;
    for (const BatchGroup &group : m_groups) {
        // The id stands in as title when no loaded routine matches the group.
        QString title = group.id;
        for (const FeatureItem &routine : m_routines) {
            if (routine.id == group.id) {
                title = routine.title;
                break;
            }
        }
        QVariantList steps;
        for (const Step &step : group.steps)
            steps.append(QVariantMap{
                {QStringLiteral("stepID"), step.id},
                {QStringLiteral("from"), QStringLiteral("From ") + step.sender + QStringLiteral(" → ") + step.to},
                {QStringLiteral("body"), step.body}});
        list.append(QVariantMap{
            {QStringLiteral("id"), group.id},
            {QStringLiteral("line"), QString::number(group.steps.size()) + QStringLiteral(" replies · ") + title},
            {QStringLiteral("approving"), m_approvals.running(group.id)},
            {QStringLiteral("steps"), steps}});
    }
    return list;
}

// Null when the routine has no editor, as for a proposed one. The view-model owns the result, and
// a later refresh() may delete it, so callers should not hold on to it.
ScheduleEditorViewModel *RoutinesViewModel::editor(const QString &routineID) const
{
    return m_editors.value(routineID);
}

void RoutinesViewModel::refresh()
{
    // This run covers any refresh still pending, so that one is cancelled.
    m_refreshTimer.stop();
    FeatureProviding &provider = m_features.provider();
    m_routines = provider.routines();
    QList<FeatureItem> proposed;
    QList<FeatureItem> active;
    QSet<QString> activeIDs;
    for (const FeatureItem &item : m_routines) {
        if (item.state == u"Proposed") {
            proposed.append(item);
            continue;
        }
        activeIDs.insert(item.id);
        // An existing editor is reused, so a refresh does not swap out the object a page may be
        // editing in.
        if (!m_editors.contains(item.id)) {
            const ScheduleEditorViewModel::Options options{m_options.zone, m_options.actions};
            m_editors.insert(item.id, new ScheduleEditorViewModel(m_store, item.id, options, this));
        }
        active.append(item);
    }
    for (auto it = m_editors.begin(); it != m_editors.end();) {
        if (activeIDs.contains(it.key())) {
            ++it;
            continue;
        }
        // Deletion waits for the event loop because QML may still be bound to the editor; erase()
        // returns the next entry, which keeps the loop's iterator valid.
        it.value()->deleteLater();
        it = m_editors.erase(it);
    }
    m_proposed.update(proposed);
    m_active.update(active);
    m_offer = provider.promotion();
    m_autoSent.clear();
    for (const HeldSend &send : provider.autoSent())
        m_autoSent.append(HeldSends::autoSendLabel(m_store, send, m_options.zone));
    // Cleared first, so without actions the page lists no groups.
    m_groups.clear();
    if (m_options.actions)
        m_groups = m_options.actions->batchGroups();
    refreshHeld();
    Q_EMIT changed();
}

// Runs from both refresh() and the tick, and takes the time from the store's clock once, so all
// rows count down from the same moment. A hold already releasing stays listed with its undo
// disabled.
void RoutinesViewModel::refreshHeld()
{
    const QDateTime now = m_store.clock().now();
    QList<HeldRow> rows;
    for (const HeldSend &send : m_features.provider().heldSends())
        rows.append({send.id, HeldSends::autoSendLabel(m_store, send, m_options.zone), secondsLeft(send.releaseAt, now),
                     send.state != HeldSend::State::releasing});
    m_held.update(rows);
    // The timer runs only while holds are listed.
    if (rows.isEmpty())
        m_tick.stop();
    else if (!m_tick.isActive())
        m_tick.start();
}

// Leaves out changed() and the full reload, so the countdown does not rebuild the rest of the page
// each second.
void RoutinesViewModel::tick()
{
    refreshHeld();
}

void RoutinesViewModel::pageAction(const std::function<void(FeatureProviding &)> &action)
{
    FeatureProviding &provider = m_features.provider();
    try {
        m_features.perform([&] { action(provider); });
    } catch (const std::exception &error) {
        m_error = Tables::errorSentence(error);
        Q_EMIT changed();
    }
}

void RoutinesViewModel::undo(const QString &heldID)
{
    pageAction([&](FeatureProviding &provider) { provider.undo(heldID); });
}

void RoutinesViewModel::answer(bool accept)
{
    pageAction([&](FeatureProviding &provider) { provider.answerPromotion(accept); });
}

void RoutinesViewModel::approveBatch(const QString &groupID)
{
    if (!m_options.actions)
        return;
    // The steps come from the groups loaded for the page, not from a new query, so what is
    // approved is what refresh() last listed.
    QList<Step> shown;
    bool found = false;
    for (const BatchGroup &group : m_groups) {
        if (group.id != groupID)
            continue;
        found = true;
        shown.append(group.steps);
    }
    // begin() comes last because it marks the group as running: a mark set before an early return
    // would never be cleared. It also refuses a second press while the first is under way.
    if (!found || !m_approvals.begin(groupID))
        return;
    runBatch(QPointer(this), QPointer(&m_approvals), QPointer(&m_features), m_options.actions, std::move(shown),
             groupID);
}

// Parameters are taken by value so that they live in the coroutine's frame across the wait. The
// page, the approvals and the feature model may be destroyed meanwhile, hence the QPointers; the
// shared pointer keeps the actions alive.
QCoro::Task<void> RoutinesViewModel::runBatch(QPointer<RoutinesViewModel> self, QPointer<BatchApprovals> approvals,
                                              QPointer<FeatureModel> features, std::shared_ptr<RoutineActions> actions,
                                              QList<Step> shown, QString groupID)
{
    QList<BatchResult> results;
    std::optional<QString> failure;
    try {
        QCoro::Task<QList<BatchResult>> task = actions->approveBatch(std::move(shown));
        results = co_await task;
    } catch (const std::exception &error) {
        failure = Tables::errorSentence(error);
    }
    if (!failure) {
        // Only the first failed result is reported: with results of success, "A" and "B", the page
        // shows "A".
        for (const BatchResult &result : results) {
            if (result.error) {
                failure = result.error;
                break;
            }
        }
    }
    // The page may be gone: its sentence and reload only while it exists.
    if (self) {
        // A batch without failures clears the sentence left by an earlier one.
        self->m_error = failure.value_or(QString());
        Q_EMIT self->changed();
    }
    // Reached after success and failure alike, so the group can be pressed again. It precedes the
    // final refresh(), whose changed() makes the page read the group as no longer approving.
    if (approvals)
        approvals->finish(groupID);
    if (features) {
        try {
            features->perform([] {});
        } catch (const std::exception &) {
            // Only a nudge to redraw; nothing to report.
        }
    }
    // Checked again because handlers of the signals raised above could have destroyed the page.
    if (self)
        self->refresh();
}

} // namespace Corvick::Routines
