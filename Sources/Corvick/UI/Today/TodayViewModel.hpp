// The Today screen's state: the digest of the store's records turned into the top bar's texts, the
// tiles, the job list and the detail region; the selection and the queue filter the main window
// binds to; the briefing-sentence run and the last look at Today. Recomputed when made, on the
// store's change signals (once per event-loop turn), and on focus-in and when shown unless current.
#pragma once

#include "Corvick/UI/Today/TodayListModel.hpp"
#include "Corvick/UI/Today/TodayTilesModel.hpp"
#include "CorvickCore/Presenters/RowStatus.hpp"
#include "CorvickCore/Presenters/TodayBuilder.hpp"
#include "CorvickCore/Presenters/TodayDigest.hpp"
#include "CorvickCore/Presenters/TodayDigestSource.hpp"
#include "CorvickCore/Presenters/TodayQueue.hpp"
#include "CorvickCore/Presenters/TodaySummaryCache.hpp"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimeZone>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QWindow;

namespace ConnectorKit {
class CancelSource;
}

namespace Corvick {
class Store;
}

namespace Corvick::Today {

class TodayViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main window")
    /// @brief The selected job's identifier, "" for none; the main window's `selected`.
    Q_PROPERTY(QString selected READ selected WRITE setSelected NOTIFY selectedChanged)
    /// @brief The queue word Today is narrowed to, "" for every queue; the main window's `todayFilter`.
    Q_PROPERTY(QString filter READ filter WRITE setFilter NOTIFY filterChanged)
    /// @brief True while the chat side panel is open, or the screen is narrow: no detail region,
    /// two tile columns, and a row opens the job's own page.
    Q_PROPERTY(bool compact READ compact WRITE setCompact NOTIFY compactChanged)
    /// @brief The screen has no room for a job's pane beside the list (a window tiled to half a
    /// small screen); set by the screen from its width.
    Q_PROPERTY(bool narrow READ narrow WRITE setNarrow NOTIFY compactChanged)
    /// @brief When the list's texts were worked out: the detail pane works its relative times out
    /// again whenever this moves, so the two never disagree ("31m" beside "39m").
    Q_PROPERTY(QDateTime listTime READ listTime NOTIFY listTimeChanged)
    /// @brief True while the screen is shown; turning false records the last look.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    /// @brief "Good morning, Ana".
    Q_PROPERTY(QString greeting READ greeting NOTIFY textsChanged)
    /// @brief "Thursday, October 29 · <briefing sentence>".
    Q_PROPERTY(QString dateLine READ dateLine NOTIFY textsChanged)
    /// @brief The last briefing sentence obtained, "" before the first.
    Q_PROPERTY(QString summarySentence READ summarySentence NOTIFY textsChanged)
    /// @brief Which sources are up to date.
    Q_PROPERTY(QString coverageLine READ coverageLine NOTIFY textsChanged)
    /// @brief Why config.json is not in effect, "" while it is: said before anything else, since
    /// every source below reads with the default settings.
    Q_PROPERTY(QString configProblem READ configProblem NOTIFY textsChanged)
    /// @brief The sources' collection notes, then "<name> · waiting for a fresh check" lines.
    Q_PROPERTY(QStringList sourceLines READ sourceLines NOTIFY textsChanged)
    /// @brief The display names of the sources whose last collection failed.
    Q_PROPERTY(QStringList failingSources READ failingSources NOTIFY textsChanged)
    /// @brief The card that explains and fixes the failing sources, when the window gives one.
    Q_PROPERTY(QObject *sourceCard READ sourceCard CONSTANT)
    /// @brief "Found 3 people and 1 project. Review.", or "" while there is nothing to review.
    Q_PROPERTY(QString scanBriefing READ scanBriefing NOTIFY textsChanged)
    /// @brief "Everything open" or the filtered queue's title.
    Q_PROPERTY(QString listTitle READ listTitle NOTIFY textsChanged)
    /// @brief The sum of the shown queues' counts.
    Q_PROPERTY(qint64 listTotal READ listTotal NOTIFY textsChanged)
    /// @brief "job", "firstRun" or "placeholder".
    Q_PROPERTY(QString detailKind READ detailKind NOTIFY detailChanged)
    /// @brief "Also on your calendar: <title>", or "" when the selected job has no linked calendar job.
    Q_PROPERTY(QString calendarLinkText READ calendarLinkText NOTIFY detailChanged)
    /// @brief What the first check reads, named from the sources switched on.
    Q_PROPERTY(QString firstRunLine READ firstRunLine NOTIFY detailChanged)
    /// @brief The four queue tiles.
    Q_PROPERTY(Corvick::Today::TodayTilesModel *tiles READ tiles CONSTANT)
    /// @brief The job list's entries.
    Q_PROPERTY(Corvick::Today::TodayListModel *list READ list CONSTANT)

public:
    struct Options
    {
        QTimeZone zone = QTimeZone::systemTimeZone();
        // The briefing sentence's writer; none leaves the count sentence.
        std::shared_ptr<TodaySummaryWriting> writer;
        // Asks the engine to evaluate a job again (its id, force).
        std::function<void(const QString &, bool)> reevaluate;
        // Tells the engine the owner looked at Today (ShellActions::markTodaySeen).
        std::function<void()> seen;
        // The owner's full name (the account's GECOS name).
        QString fullName;
        // The window's digest, taken once per change for all its readers in the system's time
        // zone; none: the screen builds its own on each refresh. Outlives the screen.
        TodayDigestSource *digests = nullptr;
    };

    TodayViewModel(Store &store, Options options, QObject *parent = nullptr);
    ~TodayViewModel() override;

    [[nodiscard]] QString selected() const { return m_selected; }

    [[nodiscard]] const QDateTime &listTime() const { return m_now; }
    void setSelected(const QString &id);
    [[nodiscard]] QString filter() const { return m_filter ? toWord(*m_filter) : QString(); }
    void setFilter(const QString &word);
    [[nodiscard]] std::optional<TodayQueue> filterQueue() const { return m_filter; }
    [[nodiscard]] bool compact() const { return m_compact || m_narrow; }
    void setCompact(bool compact);
    [[nodiscard]] bool narrow() const { return m_narrow; }
    void setNarrow(bool narrow);
    [[nodiscard]] bool shown() const { return m_shown; }
    void setShown(bool shown);

    [[nodiscard]] QString greeting() const { return m_greeting; }
    [[nodiscard]] QString dateLine() const;
    [[nodiscard]] QString summarySentence() const { return m_summarySentence; }
    [[nodiscard]] QString coverageLine() const { return m_digest.coverageLine; }
    [[nodiscard]] QString configProblem() const { return m_configProblem; }
    [[nodiscard]] QStringList sourceLines() const { return m_sourceLines; }
    [[nodiscard]] QStringList failingSources() const { return m_failingSources; }
    // The failing sources themselves, in the digest's order.
    [[nodiscard]] QList<SourceFreshness> failingFreshness() const { return m_digest.failingSources(); }
    [[nodiscard]] QObject *sourceCard() const { return m_sourceCard; }
    // Set before the screen binds to it.
    void setSourceCard(QObject *card) { m_sourceCard = card; }
    [[nodiscard]] QString scanBriefing() const { return m_scanBriefing; }
    [[nodiscard]] QString listTitle() const;
    [[nodiscard]] qint64 listTotal() const { return m_listTotal; }
    [[nodiscard]] QString detailKind() const { return m_detailKind; }
    [[nodiscard]] QString calendarLinkText() const { return m_calendarLinkText; }
    [[nodiscard]] QString firstRunLine() const;
    [[nodiscard]] TodayTilesModel *tiles() { return &m_tiles; }
    [[nodiscard]] TodayListModel *list() { return &m_list; }
    [[nodiscard]] const TodayTilesModel *tiles() const { return &m_tiles; }
    [[nodiscard]] const TodayListModel *list() const { return &m_list; }
    [[nodiscard]] const TodayDigest &digest() const { return m_digest; }

    /// @brief Recomputes everything now (the store's signals do it once per event-loop turn).
    Q_INVOKABLE void refresh();
    /// @brief Whether the digest is current: no store change since it was taken, under a second
    /// ago. Showing the screen, a filter and the focus coming back take it again only when not.
    [[nodiscard]] bool current() const;
    /// @brief A tile press: toggles the filter and selects the queue's first job.
    Q_INVOKABLE void pressTile(const QString &queue);
    /// @brief A row click: selects the job; in the compact layout also asks for its full page.
    Q_INVOKABLE void pressRow(const QString &jobID);
    /// @brief "Show all" in the list header: clears the filter, keeps the selection.
    Q_INVOKABLE void clearFilter();
    /// @brief A "+N more" or handled link: asks the main window for All jobs under that section.
    Q_INVOKABLE void showAll(const QString &sectionKey);
    /// @brief "Also on your calendar": selects the linked calendar job.
    Q_INVOKABLE void followCalendarLink();
    /// @brief A row came into view or its job was evaluated: asks for re-evaluation when not fresh.
    Q_INVOKABLE void rowShown(const QString &jobID);
    /// @brief Records now as the last look at Today and saves.
    Q_INVOKABLE void markSeen();

Q_SIGNALS:
    void listTimeChanged();
    void selectedChanged();
    void filterChanged();
    void compactChanged();
    void shownChanged();
    void textsChanged();
    void detailChanged();
    // The main window's answers: All jobs for a section, a job's full page, the composer, ...
    void showAllRequested(const QString &sectionKey);
    void openFullRequested(const QString &jobID);
    void composerRequested();
    void composerVoiceRequested();
    void reviewLearnedRequested();
    void chatToggleRequested();

private:
    void scheduleRefresh();
    // The digest from the window's source, or built here without one.
    void takeDigest();
    // The texts, tiles, list and detail from the digest as it is, under the filter.
    void present();
    void focusWindowChanged(QWindow *window);
    void rebuildTiles();
    void rebuildList();
    void rebuildDetail();
    void scheduleBriefing();
    void startBriefing();
    void setSummarySentence(const QString &sentence);
    [[nodiscard]] TodayListItem rowItem(const Loop &loop, std::optional<TodayQueue> queue) const;
    [[nodiscard]] const QSet<QString> &unsettledSends() const;
    static QCoro::Task<void> runBriefing(QPointer<TodayViewModel> self, std::shared_ptr<TodaySummaryCache> cache,
                                         TodayDigest digest, std::shared_ptr<TodaySummaryWriting> writer,
                                         ConnectorKit::CancelToken cancel, quint64 run);

    Store &m_store;
    Options m_options;
    TodayTilesModel m_tiles;
    TodayListModel m_list;

    QString m_selected;
    std::optional<TodayQueue> m_filter;
    bool m_compact = false;
    bool m_narrow = false;
    bool m_shown = false;
    QTimer m_refreshTimer;
    QPointer<QWindow> m_focusWindow;

    QDateTime m_now;
    TodayDigest m_digest;
    // When the screen last asked its digest source for a newer take: the take that answers is shown
    // however long it took (a take that outlasts the digest's currency would otherwise ask for the
    // next at once, for ever, on a large folder).
    std::optional<QDateTime> m_askedAt;
    StepsByLoop m_steps;
    // The drafts whose send may have gone out, read once per refresh when a row first asks.
    mutable std::optional<QSet<QString>> m_unsettled;
    QString m_greeting;
    QString m_dateText;
    QString m_summarySentence;
    QString m_configProblem;
    QStringList m_sourceLines;
    QStringList m_failingSources;
    QObject *m_sourceCard = nullptr;
    QString m_scanBriefing;
    qint64 m_listTotal = 0;
    QString m_detailKind;
    QString m_calendarLinkText;
    QString m_calendarLinkID;

    // A briefing is asked for once the event loop comes back, for the digest shown then.
    bool m_briefingScheduled = false;
    std::shared_ptr<TodaySummaryCache> m_cache = std::make_shared<TodaySummaryCache>();
    std::optional<QString> m_briefingFingerprint;
    std::unique_ptr<ConnectorKit::CancelSource> m_briefingCancel;
    // The counts key of the write in flight (while m_briefingCancel is set).
    QString m_briefingKey;
    quint64 m_briefingRun = 0;
    // When the writer was last asked, and the wait for the next ask that counts changed in between.
    std::optional<QDateTime> m_briefingAskedAt;
    QTimer m_briefingWait;
};

} // namespace Corvick::Today
