// The Today view-model.
#include "Corvick/UI/Today/TodayViewModel.hpp"

#include "ConnectorKit/Runtime/Cancellation.hpp"
#include "Corvick/UI/Kit/ProjectShortName.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Domain/Source.hpp"
#include "CorvickCore/Gateway/HeldSends.hpp"
#include "CorvickCore/Presenters/ComingUp.hpp"
#include "CorvickCore/Presenters/PartyLine.hpp"
#include "CorvickCore/Presenters/TodayBuilder.hpp"
#include "CorvickCore/Presenters/TodayView.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Store/StoreLedger.hpp"
#include "CorvickCore/Support/Log.hpp"
#include "CorvickCore/Support/OffMain.hpp"

#include <QGuiApplication>
#include <QWindow>

namespace Corvick::Today {

CORVICK_LOGGING_CATEGORY(todayLog, "corvick.today")

namespace {

const QString kCheckingLatest = QStringLiteral("Checking latest…");
// How long a digest with no store change since stays current, in milliseconds: the texts it gives
// move by the minute at the finest.
constexpr qint64 kCurrentFor = 1000;
// The least time between two asks for a sentence about new counts.
constexpr qint64 kBriefingSpellSecs = 300;

std::optional<Step> nudgeOf(const TodayDigest &digest, const QString &id)
{
    const auto found = digest.nudges.constFind(id);
    return found == digest.nudges.cend() ? std::nullopt : std::optional(*found);
}

TodayListItem header(const QString &key, const QString &title, qint64 count)
{
    TodayListItem item;
    item.kind = TodayListItem::Kind::groupHeader;
    item.key = QStringLiteral("header:") + key;
    item.title = title;
    item.count = count;
    return item;
}

TodayListItem link(TodayListItem::Kind kind, const QString &key, const QString &text, const QString &sectionKey)
{
    TodayListItem item;
    item.kind = kind;
    item.key = key;
    item.title = text;
    item.sectionKey = sectionKey;
    return item;
}

} // namespace

TodayViewModel::TodayViewModel(Store &store, Options options, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_options(std::move(options))
    , m_tiles(this)
    , m_list(this)
{
    m_refreshTimer.setSingleShot(true);
    m_refreshTimer.setInterval(0);
    connect(&m_refreshTimer, &QTimer::timeout, this, &TodayViewModel::refresh);
    m_briefingWait.setSingleShot(true);
    connect(&m_briefingWait, &QTimer::timeout, this, &TodayViewModel::startBriefing);
    for (const auto signal : {&Store::observationsChanged, &Store::lastCheckChanged, &Store::conversationsChanged})
        connect(&m_store, signal, this, &TodayViewModel::scheduleRefresh);
    // What the digest is made of: a source of it announces each change it has taken, shown at once
    // with the sidebar's and the tray's counts from the same take (scheduled, the window drew a
    // frame with their new counts beside the list's old rows first).
    if (m_options.digests) {
        connect(m_options.digests, &TodayDigestSource::changed, this, &TodayViewModel::refresh);
    } else {
        for (const auto signal :
             {&Store::loopsChanged, &Store::stepsChanged, &Store::freshnessChanged, &Store::heldSendsChanged})
            connect(&m_store, signal, this, &TodayViewModel::scheduleRefresh);
    }
    if (auto *gui = qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        m_focusWindow = QGuiApplication::focusWindow();
        connect(gui, &QGuiApplication::focusWindowChanged, this, &TodayViewModel::focusWindowChanged);
    }
    refresh();
}

TodayViewModel::~TodayViewModel()
{
    if (m_briefingCancel)
        m_briefingCancel->cancel();
}

void TodayViewModel::setSelected(const QString &id)
{
    if (m_selected == id)
        return;
    m_selected = id;
    Q_EMIT selectedChanged();
    rebuildList();
    rebuildDetail();
}

void TodayViewModel::setFilter(const QString &word)
{
    const std::optional<TodayQueue> queue = todayQueueFromWord(word);
    if (m_filter == queue)
        return;
    m_filter = queue;
    Q_EMIT filterChanged();
    // The digest does not depend on the filter: a current one is only shown again, narrowed.
    if (current())
        present();
    else
        refresh();
}

void TodayViewModel::setCompact(bool compact)
{
    if (m_compact == compact)
        return;
    m_compact = compact;
    Q_EMIT compactChanged();
}

void TodayViewModel::setNarrow(bool narrow)
{
    if (m_narrow == narrow)
        return;
    m_narrow = narrow;
    Q_EMIT compactChanged();
}

void TodayViewModel::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    m_shown = shown;
    Q_EMIT shownChanged();
    if (!shown)
        markSeen();
    else if (!current())
        refresh();
}

void TodayViewModel::focusWindowChanged(QWindow *window)
{
    // One of our windows stopped being the key window (to another of ours or to another program).
    const bool resigned = m_focusWindow && m_focusWindow != window;
    m_focusWindow = window;
    if (resigned && m_shown)
        markSeen();
    if (window && m_shown && !current())
        refresh(); // the greeting and the date move on when the owner comes back
}

bool TodayViewModel::current() const
{
    // A screen is made right after its model and shown at once, and a window takes the focus as it
    // opens: each would take the same digest again, over every job and step.
    if (m_refreshTimer.isActive() || !m_now.isValid())
        return false;
    const qint64 age = m_now.msecsTo(m_store.clock().now());
    return age >= 0 && age < kCurrentFor;
}

void TodayViewModel::scheduleRefresh()
{
    // A zero-interval single-shot timer: every change signal of one event-loop turn, one refresh.
    m_refreshTimer.start();
}

QString TodayViewModel::dateLine() const
{
    return m_dateText + QStringLiteral(" · ") + (m_summarySentence.isEmpty() ? m_digest.summary() : m_summarySentence);
}

QString TodayViewModel::listTitle() const
{
    return m_filter ? label(*m_filter) : QStringLiteral("Everything open");
}

void TodayViewModel::refresh()
{
    m_refreshTimer.stop();
    m_now = m_store.clock().now();
    Q_EMIT listTimeChanged();
    takeDigest();
    m_steps = StepsByLoop(m_store);
    m_unsettled.reset();

    m_greeting = TodayView::greeting(m_now, m_options.zone, m_options.fullName);
    m_dateText = TodayView::dateText(m_now, m_options.zone);
    m_configProblem = m_store.configProblem().value_or(QString());
    m_sourceLines.clear();
    for (const SourceFreshness &source : m_digest.sources) {
        if (source.collectionNote)
            m_sourceLines.append(*source.collectionNote);
    }
    m_sourceLines += TodayView::staleSourceLines(m_digest.sources, m_now);
    m_failingSources.clear();
    for (const SourceFreshness &source : m_digest.failingSources())
        m_failingSources.append(SourceFreshness::displayName(source.id));
    m_scanBriefing = TodayView::showsScanBriefing(m_store.scanState(), m_store.observations())
                         ? TodayView::scanBriefing(m_store.observations())
                         : QString();
    present();
    // The fingerprint decides on a briefing run, so it is worked out only where one can run.
    if (m_options.writer || m_store.isDemoData())
        scheduleBriefing();
}

void TodayViewModel::takeDigest()
{
    TodayDigestSource *source = m_options.digests;
    if (!source) {
        m_digest = TodayBuilder::build(m_store.loops(), m_store.steps(), m_store.freshnessInUse(), m_store.heldSends(),
                                       m_store.sendAttempts(), m_store.todayLastSeen(), m_now,
                                       TodayBuilder::screenLimitFor(m_store.isDemoData()), m_store.projects(),
                                       m_options.zone, TodayBuilder::Fingerprint::skipped);
        return;
    }
    // The old digest may hold the last copies of many jobs: they are freed off the main thread.
    (void)QtConcurrent::run(&offMainPool(), [old = std::exchange(m_digest, source->digest())] {});
    // The source takes each change of the store; what it cannot see is the clock moving on and the
    // owner's last look at Today. A digest behind either is shown until the next one, which is
    // taken off the main thread and arrives with the source's signal.
    const QDateTime taken = source->digestTime();
    if (m_askedAt && taken >= *m_askedAt) {
        m_askedAt.reset();
        return;
    }
    const qint64 age = taken.msecsTo(m_now);
    const std::optional<QDateTime> &lastSeen = m_store.todayLastSeen();
    if (!source->taking() && (age < 0 || age >= kCurrentFor || (lastSeen && taken <= *lastSeen))) {
        m_askedAt = m_now;
        source->takeSoon();
    }
}

void TodayViewModel::present()
{
    m_listTotal = TodayView::listTotal(m_digest, m_filter);
    Q_EMIT textsChanged();

    rebuildTiles();
    rebuildList();
    rebuildDetail();
}

void TodayViewModel::scheduleBriefing()
{
    if (m_briefingScheduled)
        return;
    // From the event loop, never inside refresh: the refreshes of one turn ask for the last
    // digest's briefing alone, and the digests they replaced are never hashed.
    m_briefingScheduled = true;
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_briefingScheduled = false;
            m_digest.fingerprint = TodayView::briefingFingerprint(m_digest, m_now);
            startBriefing();
        },
        Qt::QueuedConnection);
}

void TodayViewModel::rebuildTiles()
{
    QList<TodayTile> tiles;
    for (const TodayQueue queue : allTodayQueues()) {
        const QList<Loop> jobs = TodayView::tileJobs(queue, m_digest);
        TodayTile tile{toWord(queue), label(queue), symbol(queue)};
        tile.line = TodayView::tileLine(queue, jobs, m_digest, m_steps, m_now, m_options.zone);
        tile.count = TodayView::sectionTotal(queue, m_digest, true, m_filter);
        tile.countText = (queue == TodayQueue::coming && tile.count == 0) ? QString() : QString::number(tile.count);
        tile.active = m_filter == queue;
        tile.alarming = queue == TodayQueue::urgent && tile.count > 0;
        tile.twoLines = queue == TodayQueue::coming && jobs.isEmpty();
        tile.accessibleName = tile.label + QStringLiteral(", ") + QString::number(tile.count);
        tiles.append(tile);
    }
    m_tiles.update(tiles);
}

const QSet<QString> &TodayViewModel::unsettledSends() const
{
    if (!m_unsettled)
        m_unsettled = unsettledSteps(m_store.sendAttempts());
    return *m_unsettled;
}

TodayListItem TodayViewModel::rowItem(const Loop &loop, std::optional<TodayQueue> queue) const
{
    const QTimeZone &zone = m_options.zone;
    TodayListItem item;
    item.kind = TodayListItem::Kind::row;
    item.key = QStringLiteral("row:") + (queue ? toWord(*queue) : QStringLiteral("them")) + QLatin1Char(':') + loop.id;
    item.jobID = loop.id;
    item.queue = queue ? toWord(*queue) : QString();
    item.name = loop.source == Source::calendar ? QStringLiteral("Meeting") : loop.contact;
    const TodayView::AvatarLook avatar = TodayView::avatar(loop, 34);
    item.avatarName = avatar.name;
    item.avatarSymbol = avatar.symbol.value_or(QString());
    item.fresh = StoreLedger::isFresh(m_store, loop);
    const bool coming = queue == TodayQueue::coming;
    const std::optional<Step> nudge = nudgeOf(m_digest, loop.id);
    if (coming) {
        const auto at = m_digest.comingAt.constFind(loop.id);
        if (at != m_digest.comingAt.cend()) {
            const bool dateOnly = ComingUp::isDateOnly(loop, *at, nudge, m_digest.comingLinks.contains(loop.id));
            item.time = ComingUp::time(*at, dateOnly, m_now, zone);
        }
        item.mainText = ComingUp::title(loop, nudge);
        if (const auto scheduled = TodayView::scheduleLine(loop, m_steps, m_store.heldSends(), zone)) {
            item.thirdLine = *scheduled;
        } else {
            std::optional<Loop> linked;
            if (const auto linkID = m_digest.comingLinks.constFind(loop.id); linkID != m_digest.comingLinks.cend()) {
                if (const auto position = m_store.index(*linkID))
                    linked = m_store.loops().at(*position);
            }
            item.thirdLine = ComingUp::sourceLine(loop, linked, nudge, m_now, zone);
        }
    } else {
        item.time = TodayView::when(loop, m_now, zone);
        item.mainText = item.fresh ? TodayView::line(loop) : kCheckingLatest;
        item.thirdLine = PartyLine::text(loop, m_store.projects());
    }
    item.projectTag = Kit::projectShortName(loop.projectID, m_store.projects().projects);
    item.watching = !RowStatus::watchingWaits(loop, m_steps).isEmpty();
    const QString status = RowStatus::text(loop, m_steps, m_now, zone, unsettledSends());
    item.statusText = (item.watching || item.fresh) ? status : kCheckingLatest;
    const RowStatus::Tone tone = RowStatus::tone(loop, m_steps);
    item.toneFg = tone.fg;
    item.toneBg = tone.bg;
    item.selected = !m_selected.isEmpty() && loop.id == m_selected;
    item.evaluatedAt = loop.evaluatedAt ? loop.evaluatedAt->toString(Qt::ISODateWithMs) : QString();
    return item;
}

void TodayViewModel::rebuildList()
{
    QList<TodayListItem> items;
    const QMap<QString, qint64> totals = m_digest.totals();
    for (const TodayQueue queue : allTodayQueues()) {
        if (m_filter && *m_filter != queue)
            continue;
        QList<Loop> jobs;
        QString key;
        switch (queue) {
        case TodayQueue::urgent:
            jobs = m_digest.emergencies;
            key = QStringLiteral("urgent");
            break;
        case TodayQueue::ready:
            jobs = m_digest.ready();
            key = TodayDigest::readyKey;
            break;
        case TodayQueue::waiting:
            jobs = m_digest.waiting();
            key = TodayDigest::waitingKey;
            break;
        case TodayQueue::coming:
            jobs = m_filter == TodayQueue::coming ? m_digest.scheduled : m_digest.coming();
            key = TodayDigest::comingKey;
            break;
        }
        if (jobs.isEmpty())
            continue;
        if (!m_filter)
            items.append(
                header(toWord(queue), label(queue), TodayView::sectionTotal(queue, m_digest, false, m_filter)));
        for (const Loop &loop : jobs)
            items.append(rowItem(loop, queue));
        const auto section = m_digest.sections.constFind(key);
        if (section != m_digest.sections.cend() && section->remainder() >= 1 && m_filter != TodayQueue::coming)
            items.append(
                link(TodayListItem::Kind::moreLink, QStringLiteral("more:") + key, section->remainderLine(), key));
    }
    const QList<Loop> handled = m_digest.handled();
    if (!m_filter) {
        const QList<Loop> them = m_digest.waitingOnThem();
        if (!them.isEmpty()) {
            items.append(
                header(TodayDigest::themKey, QStringLiteral("Waiting on them"), totals.value(TodayDigest::themKey, 0)));
            for (qsizetype i = 0; i < them.size() && i < 3; ++i)
                items.append(rowItem(them.at(i), std::nullopt));
            const DigestSection section = m_digest.sections.value(TodayDigest::themKey);
            if (section.remainder() >= 1)
                items.append(link(TodayListItem::Kind::moreLink, QStringLiteral("more:them"), section.remainderLine(),
                                  TodayDigest::themKey));
        }
        if (!handled.isEmpty()) {
            const qint64 count = totals.value(TodayDigest::handledKey, 0);
            items.append(header(TodayDigest::handledKey, QStringLiteral("Handled since last seen"), count));
            QString text = TodayView::line(handled.first());
            if (count >= 2)
                text += QStringLiteral(" and ") + QString::number(count - 1) + QStringLiteral(" more");
            items.append(
                link(TodayListItem::Kind::handledLink, QStringLiteral("handled"), text, TodayDigest::handledKey));
        }
    }
    if (handled.isEmpty() && !m_digest.autoSent.isEmpty())
        items.append(
            header(QStringLiteral("autoSent"), QStringLiteral("Handled since last seen"), m_digest.autoSent.size()));
    for (const HeldSend &send : m_digest.autoSent) {
        TodayListItem line;
        line.kind = TodayListItem::Kind::autoSentLine;
        line.key = QStringLiteral("auto:") + send.id;
        line.title = HeldSends::autoSendLabel(m_store, send, m_options.zone);
        // The tag: a send the owner scheduled went out as he approved it, not on its own.
        line.statusText =
            send.kind() == HeldSend::Kind::scheduled ? QStringLiteral("Scheduled") : QStringLiteral("Auto-sent");
        items.append(line);
    }
    if (m_filter && m_listTotal == 0) {
        TodayListItem empty;
        empty.kind = TodayListItem::Kind::emptyText;
        empty.key = QStringLiteral("empty");
        empty.title = m_filter == TodayQueue::coming
                          ? QStringLiteral("Nothing scheduled in the next 7 days. Times from your texts, email, "
                                           "calendar and your promises show here.")
                          : QStringLiteral("Nothing here.");
        items.append(empty);
    }
    m_list.update(items);
}

void TodayViewModel::rebuildDetail()
{
    QString kind;
    QString linkText;
    QString linkID;
    if (!m_selected.isEmpty() && m_store.index(m_selected)) {
        kind = QStringLiteral("job");
        const auto linked = m_digest.comingLinks.constFind(m_selected);
        if (linked != m_digest.comingLinks.cend()) {
            if (const auto position = m_store.index(*linked)) {
                linkID = *linked;
                linkText = QStringLiteral("Also on your calendar: ") + m_store.loops().at(*position).title;
            }
        }
    } else if (!m_store.lastCheck() && !m_store.isDemoData()) {
        kind = QStringLiteral("firstRun");
    } else {
        kind = QStringLiteral("placeholder");
    }
    if (kind == m_detailKind && linkText == m_calendarLinkText && linkID == m_calendarLinkID)
        return;
    m_detailKind = kind;
    m_calendarLinkText = linkText;
    m_calendarLinkID = linkID;
    Q_EMIT detailChanged();
}

QString TodayViewModel::firstRunLine() const
{
    // Only the sources the first check actually reads are named: a folder without Mail or Calendar
    // must not be told they are being read.
    const Config config = m_store.config();
    QStringList names;
    for (const Source source : {Source::imessage, Source::quo, Source::mail, Source::calendar})
        if (config.reads(source))
            names.append(QString::fromUtf16(traits(source).name));
    if (names.isEmpty())
        return QStringLiteral("Reading your sources to find what needs you.");
    const QString last = names.takeLast();
    const QString listed = names.isEmpty() ? last : names.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    return QStringLiteral("Reading ") + listed + QStringLiteral(" to find what needs you.");
}

void TodayViewModel::pressTile(const QString &word)
{
    const std::optional<TodayQueue> queue = todayQueueFromWord(word);
    if (!queue)
        return;
    setFilter(m_filter == queue ? QString() : word);
    if (!m_filter)
        return;
    const QList<Loop> jobs = TodayView::tileJobs(*m_filter, m_digest);
    if (!jobs.isEmpty())
        setSelected(jobs.first().id);
}

void TodayViewModel::pressRow(const QString &jobID)
{
    setSelected(jobID);
    if (compact())
        Q_EMIT openFullRequested(jobID);
}

void TodayViewModel::clearFilter()
{
    setFilter(QString());
}

void TodayViewModel::showAll(const QString &sectionKey)
{
    Q_EMIT showAllRequested(sectionKey);
}

void TodayViewModel::followCalendarLink()
{
    // The link may have gone since it was drawn: act only on a job that still exists.
    if (!m_calendarLinkID.isEmpty() && m_store.index(m_calendarLinkID))
        setSelected(m_calendarLinkID);
}

void TodayViewModel::rowShown(const QString &jobID)
{
    const auto position = m_store.index(jobID);
    if (!position || !m_options.reevaluate)
        return;
    if (!StoreLedger::isFresh(m_store, m_store.loops().at(*position)))
        m_options.reevaluate(jobID, false);
}

void TodayViewModel::markSeen()
{
    if (m_options.seen)
        m_options.seen();
}

void TodayViewModel::setSummarySentence(const QString &sentence)
{
    if (m_summarySentence == sentence)
        return;
    m_summarySentence = sentence;
    Q_EMIT textsChanged();
}

void TodayViewModel::startBriefing()
{
    if (m_digest.fingerprint.isEmpty() || m_briefingFingerprint == m_digest.fingerprint)
        return;
    m_briefingFingerprint = m_digest.fingerprint;
    // A write for the same counts is already out: it answers for this digest too. Only a write for
    // other counts is stopped, and its tool with it.
    const QString key = TodaySummaryCache::key(m_digest);
    if (m_briefingCancel && m_briefingKey == key)
        return;
    // The sentence written for other counts would now contradict the tiles: the count sentence
    // stands in until the sentence for these counts arrives.
    if (m_briefingKey != key)
        setSummarySentence(QString());
    m_briefingKey = key;
    if (m_briefingCancel) {
        m_briefingCancel->cancel();
        m_briefingCancel.reset();
    }
    const quint64 run = ++m_briefingRun;
    if (m_store.isDemoData()) {
        setSummarySentence(m_digest.summary());
        return;
    }
    if (!m_options.writer)
        return;
    // Each sentence is a model run on the owner's subscription, and the counts move with nearly
    // every send, answer, Done or Snooze: new counts are written at most once in a spell. Until
    // then the count sentence stands in (counts the cache has written are shown at once).
    // Only an ask that reaches the writer counts: written counts and an empty Today need no model.
    const bool asks = m_cache->fingerprint() != key && !TodaySummaryCache::isEmpty(m_digest);
    const QDateTime now = m_store.clock().now();
    if (asks && m_briefingAskedAt && m_briefingAskedAt->secsTo(now) < kBriefingSpellSecs &&
        m_briefingAskedAt->secsTo(now) >= 0) {
        // The digest is looked at again when the spell ends, or at the next refresh after it.
        m_briefingFingerprint.reset();
        m_briefingWait.start(int(std::max<qint64>(1, kBriefingSpellSecs - m_briefingAskedAt->secsTo(now)) * 1000));
        return;
    }
    m_briefingWait.stop();
    if (asks)
        m_briefingAskedAt = now;
    m_briefingCancel = std::make_unique<ConnectorKit::CancelSource>();
    runBriefing(QPointer(this), m_cache, m_digest, m_options.writer, m_briefingCancel->token(), run);
}

QCoro::Task<void> TodayViewModel::runBriefing(QPointer<TodayViewModel> self, std::shared_ptr<TodaySummaryCache> cache,
                                              TodayDigest digest, std::shared_ptr<TodaySummaryWriting> writer,
                                              ConnectorKit::CancelToken cancel, quint64 run)
{
    try {
        QCoro::Task<QString> refreshing =
            TodaySummaryCache::refresh(std::move(cache), std::move(digest), std::move(writer), cancel);
        const QString sentence = co_await std::move(refreshing);
        // A newer run replaced this one, or the screen went away: its sentence is stale.
        if (!self || cancel.isCancelled() || self->m_briefingRun != run)
            co_return;
        self->m_briefingCancel.reset();
        self->setSummarySentence(sentence);
    } catch (...) {
        qWarning(todayLog) << "the briefing sentence could not be refreshed";
    }
}

} // namespace Corvick::Today
