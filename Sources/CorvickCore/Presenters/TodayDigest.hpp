// What the Today screen shows: the open jobs sorted into five sections, the emergencies above them,
// the coming-up times and links, the health of the sources and a fingerprint of it all. Built
// afresh by TodayBuilder on every use, never stored.
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <optional>

namespace Corvick {

// One section of the digest: the jobs shown and how many belong to it.
struct DigestSection
{
    QList<Loop> items;
    qint64 total = 0;
    // Entries shown that are not jobs (the auto-sent holds under "handled"); 0 elsewhere.
    qint64 additionalShown = 0;

    // Entries of the section not shown.
    [[nodiscard]] qint64 remainder() const { return total - items.size() - additionalShown; }
    // "+4 more" when something is not shown; "" otherwise.
    [[nodiscard]] QString remainderLine() const;
};

struct TodayDigest
{
    // The section keys, in display order.
    static inline const QString readyKey = QStringLiteral("ready");
    static inline const QString waitingKey = QStringLiteral("waiting");
    static inline const QString comingKey = QStringLiteral("coming");
    static inline const QString themKey = QStringLiteral("them");
    static inline const QString handledKey = QStringLiteral("handled");

    /// @brief The coming-up time of each job that has one.
    QMap<QString, QDateTime> comingAt;
    /// @brief A job found in messages -> the calendar job judged to be the same event.
    QMap<QString, QString> comingLinks;
    /// @brief The "watching" wait step whose nudge time is the job's coming-up time.
    QMap<QString, Step> nudges;
    /// @brief Every open job that has a coming-up time, earliest first.
    QList<Loop> scheduled;
    /// @brief Open priority jobs that do not come from the calendar, and hand-offs the agent
    /// couldn't finish that ask nothing, in job order.
    QList<Loop> emergencies;
    /// @brief The drafts waiting for approval in the jobs of the "ready" section, all of them, not
    /// only the items shown: a job may hold more than one, and an emergency's are not among them.
    qint64 readyDrafts = 0;
    /// @brief Every job of the "ready" section, shown or not: its tile counts all their drafts.
    QStringList readyIDs;
    /// @brief The "ready" tile's line, when whoever took the digest worked it out beside it (off
    /// the main thread on a large folder: it reads the drafts of every ready job); none, and the
    /// screen works it out.
    std::optional<QString> readyLine;
    /// @brief The job of "Waiting on you" whose last message is the oldest (the first on a tie),
    /// shown or not: its tile names it.
    std::optional<Loop> oldestWaiting;
    /// @brief Always exactly the five section keys when made by TodayBuilder::build.
    QMap<QString, DigestSection> sections;
    /// @brief The source health rows, worst first.
    QList<SourceFreshness> sources;
    /// @brief One line on which sources are up to date.
    QString coverageLine;
    /// @brief The automatically sent holds shown under "handled", newest first.
    QList<HeldSend> autoSent;
    /// @brief A hash of the digest's content; a change asks for a new briefing sentence. Empty when
    /// the builder was asked to skip it.
    QString fingerprint;

    /// @brief "ready", "waiting", "coming", "them", "handled".
    [[nodiscard]] static const QStringList &sectionOrder();

    /// @brief The first emergency, or none.
    [[nodiscard]] std::optional<Loop> emergency() const;
    /// @brief The items of each section (waitingOnThem reads the key "them").
    [[nodiscard]] QList<Loop> ready() const { return itemsOf(readyKey); }
    [[nodiscard]] QList<Loop> waiting() const { return itemsOf(waitingKey); }
    [[nodiscard]] QList<Loop> coming() const { return itemsOf(comingKey); }
    [[nodiscard]] QList<Loop> waitingOnThem() const { return itemsOf(themKey); }
    [[nodiscard]] QList<Loop> handled() const { return itemsOf(handledKey); }
    /// @brief Each section key -> that section's total.
    [[nodiscard]] QMap<QString, qint64> totals() const;
    /// @brief The sources whose last collection failed, in the order of `sources`.
    [[nodiscard]] QList<SourceFreshness> failingSources() const;
    /// @brief "1 draft is ready, 2 jobs wait on you, and 1 is coming up.": the drafts of the ready
    /// jobs, the jobs of the "Waiting on you" queue and the jobs coming up, worded apart from the
    /// "Needs you now" queue, which it does not count.
    [[nodiscard]] QString summary() const;

private:
    // A digest put together by hand may lack a key; it then reads as an empty section.
    [[nodiscard]] QList<Loop> itemsOf(const QString &key) const;
};

} // namespace Corvick
