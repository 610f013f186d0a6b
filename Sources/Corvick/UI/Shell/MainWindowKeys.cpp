// The main window's keys: moving through Today and All jobs, acting on the focused job, the
// screen chords, the chat, the palette and Back (keys, the back mouse button and swipes).
#include "Corvick/UI/Shell/MainWindowModel.hpp"

#include "Corvick/UI/Shell/ItemActions.hpp"
#include "Corvick/UI/Shell/OpenJobsSnapshot.hpp"
#include "CorvickCore/Presenters/OpenQuestion.hpp"
#include "CorvickCore/Presenters/StepPresentation.hpp"
#include "CorvickCore/Presenters/TodayBuilder.hpp"
#include "CorvickCore/ScreenPorts/ShellActions.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreViews.hpp"

#include <QTimeZone>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <utility>
#include <vector>

namespace Corvick {

namespace {

const QString escapeKey = QStringLiteral("\x1b");
const QString returnKey = QStringLiteral("\r");

bool isKind(const std::optional<AppRoute> &route, AppRoute::Kind kind)
{
    return route && route->kind == kind;
}

} // namespace

bool MainWindowModel::handleSetupKey(const KeyPress &press)
{
    if (!m_setupRerun)
        return false;
    const bool back = (press.type == KeyPress::Type::key && press.command && press.key == QLatin1String("[")) ||
                      (press.type == KeyPress::Type::otherMouse && press.button == 3) ||
                      (press.type == KeyPress::Type::swipe && press.deltaX > 0);
    if (back)
        setupBack();
    return back;
}

void MainWindowModel::setPageKeysHeld(bool held)
{
    if (held == m_pageKeysHeld)
        return;
    m_pageKeysHeld = held;
    Q_EMIT pageKeysHeldChanged();
}

bool MainWindowModel::handleKey(const KeyPress &press, const KeyScene &scene)
{
    // A click or Tab puts the focus where the owner wants it: the page's keys are his again.
    if (press.type == KeyPress::Type::pointer || (press.type == KeyPress::Type::key && press.key == u"\t")) {
        m_chatWordsHeld = false;
        return false;
    }
    if (press.type != KeyPress::Type::key) {
        const bool backGesture = press.type == KeyPress::Type::otherMouse ? press.button == 3 : press.deltaX > 0;
        if (!backGesture || !m_history.top())
            return false;
        goBack();
        return true;
    }
    // Alt and Meta chords belong to others (the dictation chord among them).
    if (press.alt || press.meta)
        return false;
    const bool editing = scene.textFocus || m_palette;
    const QString &key = press.key;
    if (key == escapeKey && (editing || jobInteraction() || !isKind(m_route, AppRoute::Kind::loop) || scene.sheetOpen))
        return false;
    // A held key never approves or runs the main action twice.
    if (!editing && press.repeat && (key == QLatin1String("a") || key == returnKey))
        return true;
    const std::optional<KeyMap::Action> action =
        m_keys.press(key, press.command, editing, press.repeat, m_options.now());
    if (!action)
        return false;
    using Kind = KeyMap::Action::Kind;
    if (press.command && action->kind != Kind::palette && action->kind != Kind::chat && action->kind != Kind::back)
        return false;
    return act(*action, scene);
}

bool MainWindowModel::act(const KeyMap::Action &action, const KeyScene &scene)
{
    using Kind = KeyMap::Action::Kind;
    switch (action.kind) {
    case Kind::navigate:
        setRoute(AppRoute::of(action.screen == QLatin1String("Today")    ? AppRoute::Kind::today
                              : action.screen == QLatin1String("People") ? AppRoute::Kind::people
                                                                         : AppRoute::Kind::routines));
        return true;
    case Kind::palette:
        setPalette(true);
        return true;
    case Kind::chat:
        // An open chat whose field lost the keyboard gets it back, also from another text field
        // (a draft being edited): closing it instead would send the next words elsewhere.
        if (sideChatShown() && !scene.chatFieldFocus) {
            Q_EMIT chatFieldWanted();
            return true;
        }
        toggleChat();
        // Closed from its own field: the owner was typing a message, and the words he goes on
        // typing are not the page's keys ("szz" would snooze the job under the chat).
        if (!sideChatShown() && scene.chatFieldFocus)
            m_chatWordsHeld = true;
        if (isKind(m_route, AppRoute::Kind::chat))
            setRoute(AppRoute::of(AppRoute::Kind::today));
        // Letters typed after opening it would otherwise act on the page (snooze, done).
        if (sideChatShown())
            Q_EMIT chatFieldWanted();
        return true;
    case Kind::back:
        goBack();
        return true;
    case Kind::move: {
        if (!isKind(m_route, AppRoute::Kind::today) && !isKind(m_route, AppRoute::Kind::loops))
            return false;
        if (m_pageKeysHeld || m_chatWordsHeld)
            return true;
        const QStringList ids = movementList();
        if (ids.isEmpty())
            return true;
        const qsizetype current = m_selected ? std::max<qsizetype>(ids.indexOf(*m_selected), 0) : 0;
        const qsizetype next = std::clamp<qsizetype>(current + action.rows, 0, ids.size() - 1);
        setSelected(ids.at(next));
        return true;
    }
    default:
        return actOnJob(action);
    }
}

QStringList MainWindowModel::movementList() const
{
    QStringList ids;
    const QDateTime now = m_options.now();
    if (isKind(m_route, AppRoute::Kind::loops)) {
        // All jobs' rows, newest change first. Without a Today section the filter reads each job
        // alone: the jobs are ranked by their times where they stand, where copying every job of a
        // large folder and sorting the copies held the main thread for a second on each key.
        const QList<Loop> sectionJobs =
            m_query.todaySection.isEmpty() ? QList<Loop>()
                                           : TodayBuilder::allLoops(m_store, m_query, now, QTimeZone::systemTimeZone());
        const QList<Loop> &loops = m_query.todaySection.isEmpty() ? m_store.loops() : sectionJobs;
        std::vector<std::pair<qint64, qsizetype>> ranked;
        for (qsizetype i = 0; i < loops.size(); ++i) {
            const QDateTime &updated = loops.at(i).updatedAt;
            // A job never stamped goes last, as it sorts before every time.
            if (!m_query.todaySection.isEmpty() || m_query.matches(loops.at(i)))
                ranked.emplace_back(
                    updated.isValid() ? updated.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min(), i);
        }
        std::stable_sort(ranked.begin(), ranked.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        ids.reserve(qsizetype(ranked.size()));
        for (const auto &[updated, position] : ranked)
            ids.append(loops.at(position).id);
        return ids;
    }
    // The rows Today shows are the shared snapshot's digest: moving through it builds nothing again
    // (a digest of every job and step on each key held the main thread for long on a large folder).
    const TodayDigest &digest = m_jobs.digest();
    for (const Loop &loop : digest.emergencies)
        ids.append(loop.id);
    for (const QString &key : {TodayDigest::readyKey, TodayDigest::waitingKey, TodayDigest::comingKey})
        for (const Loop &loop : digest.sections.value(key).items)
            ids.append(loop.id);
    return ids;
}

std::optional<QString> MainWindowModel::focusedJob() const
{
    if (isKind(m_route, AppRoute::Kind::loop))
        return m_route->id;
    if (isKind(m_route, AppRoute::Kind::today) || isKind(m_route, AppRoute::Kind::loops))
        return m_selected;
    return std::nullopt;
}

void MainWindowModel::askJobPage(const QString &loopID, const QString &word)
{
    // The job's controls are not on screen there: open its page first.
    if (isKind(m_route, AppRoute::Kind::loops) || (isKind(m_route, AppRoute::Kind::today) && m_chatOpen))
        openForAction(loopID, word);
    else
        ItemActions::shared().post(loopID, word);
}

void MainWindowModel::openForAction(const QString &loopID, const QString &word)
{
    setRoute(AppRoute::loop(loopID));
    QTimer::singleShot(200, this, [loopID, word] { ItemActions::shared().post(loopID, word); });
}

bool MainWindowModel::actOnJob(const KeyMap::Action &action)
{
    using Kind = KeyMap::Action::Kind;
    const std::optional<QString> focused = focusedJob();
    if (!focused)
        return false;
    const auto position = m_store.index(*focused);
    if (!position)
        return false;
    // Typed before the job is on screen, or meant for the chat just closed: dropped, not acted on a
    // job the owner has not aimed at.
    if (m_pageKeysHeld || m_chatWordsHeld)
        return true;
    const Loop loop = m_store.loops().at(*position);
    const QList<Step> steps = StoreViews::steps(m_store, loop.id);
    switch (action.kind) {
    case Kind::guide:
        askJobPage(loop.id, QStringLiteral("guide"));
        return true;
    case Kind::approve:
        askJobPage(loop.id, QStringLiteral("approve"));
        return true;
    case Kind::edit:
        askJobPage(loop.id, QStringLiteral("edit"));
        return true;
    case Kind::reject: {
        // The key rejects what the job's page offers. A question is answered, never rejected (the
        // job would wait on an answer nobody can give), and a draft behind it waits for the answer.
        const std::optional<Step> offered = OpenQuestion::offered(steps);
        if (offered && offered->kind != StepKind::question)
            m_actions.reject(loop.id, offered->id);
        return true;
    }
    case Kind::snooze:
        m_actions.handle(loop.id, QStringLiteral("SNOOZE"));
        return true;
    case Kind::done:
        m_actions.handle(loop.id, QStringLiteral("DONE"));
        return true;
    case Kind::primary: {
        if (isKind(m_route, AppRoute::Kind::loops)) {
            setRoute(AppRoute::loop(loop.id));
            return true;
        }
        // The main action is the one the job's page offers: its draft's approval. Anything else (a
        // question to answer, a result to look at, a group's text this computer can't send, or
        // nothing while the job waits on them) is read on the job's page, so the key takes the owner there, or leaves
        // him on it. It never starts the agent: with nothing asked of it, a run would only make up a task of its own.
        const std::optional<Step> offered = OpenQuestion::offered(steps);
        if (offered && offered->kind == StepKind::draft && !StepPresentation::noNumberToText(*offered))
            askJobPage(loop.id, QStringLiteral("approve"));
        else if (loop.source == Source::calendar && !(offered && offered->kind == StepKind::question) &&
                 !m_store.isDemoData())
            m_actions.handle(loop.id, QStringLiteral("OPEN"));
        else if (!isKind(m_route, AppRoute::Kind::loop))
            setRoute(AppRoute::loop(loop.id));
        return true;
    }
    default:
        return false;
    }
}

} // namespace Corvick
