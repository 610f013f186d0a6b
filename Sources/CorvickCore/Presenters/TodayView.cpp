// The Today screen's rules.
#include "CorvickCore/Presenters/TodayView.hpp"

#include "CorvickCore/Gateway/SendLaterPresets.hpp"
#include "CorvickCore/Presenters/ComingUp.hpp"
#include "CorvickCore/Presenters/StepPresentation.hpp"
#include "CorvickCore/Presenters/TodayOrder.hpp"
#include "CorvickCore/Presenters/TodaySummaryCache.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"
#include "CorvickCore/Waits/WaitPolicy.hpp"

#include <QCryptographicHash>
#include <QLocale>
#include <QSet>

#include <algorithm>

namespace Corvick::TodayView {

namespace {

// Joins the parts of tile and schedule lines, and is also what line() looks for when it cuts a
// contact off the end of a title, so a change here also changes which titles get shortened.
const QString kSeparator = QStringLiteral(" · ");
// Half an hour: with `now` at 12:00 the cutoff is 11:30, and a success at exactly 11:30 still
// counts as fresh because the comparison is strict.
constexpr qint64 staleAfterSeconds = 1800;

// Fixed to US English so that weekday names, month names and AM/PM don't follow the system's
// locale; built once, on first use.
const QLocale &english()
{
    static const QLocale locale(QLocale::English, QLocale::UnitedStates);
    return locale;
}

// Works on the whole first grapheme, so a letter and its combining marks stay together. The rest
// is cut by the original prefix's size, because upper-casing can lengthen it ("ß" becomes "SS").
QString upperFirstGrapheme(const QString &text)
{
    const QString first = Text::graphemePrefix(text, 1);
    return first.toUpper() + text.mid(first.size());
}

// False for an empty text and for one of digits and signs alone, such as "+1 555"; avatar() then
// shows the phone symbol, since there are no initials to draw.
bool hasLetter(const QString &text)
{
    // Code points, not UTF-16 units: a letter outside the basic plane counts too.
    for (const char32_t codePoint : text.toUcs4()) {
        if (QChar::isLetter(codePoint))
            return true;
    }
    return false;
}

// "2 texts": the count and its word, plural unless the count is 1.
QString counted(qint64 count, const QString &word)
{
    // Only adds an "s", so `word` must be a noun with a regular plural.
    return QString::number(count) + QLatin1Char(' ') + word + (count == 1 ? QString() : QStringLiteral("s"));
}

} // namespace

QString when(const Loop &loop, const QDateTime &now, const QTimeZone &zone)
{
    // A calendar job without a start falls through to the age of its last inbound message.
    if (loop.source == Source::calendar && loop.startsAt)
        return english().toString(loop.startsAt->toTimeZone(zone), QStringLiteral("h:mm AP"));
    // Whole seconds in integers, truncated toward zero.
    const qint64 seconds = loop.lastInboundAt.msecsTo(now) / 1000;
    // 3599 seconds give "59m" and 3600 give "1h". The floor of 1 covers the first minute and also
    // a message stamped later than `now`, whose negative age lands in this branch.
    if (seconds < 3600)
        return QString::number(std::max<qint64>(1, seconds / 60)) + QLatin1Char('m');
    // 86399 seconds still give "23h"; from 86400 on the weekday is shown, taken in the owner's
    // zone.
    if (seconds < 86400)
        return QString::number(seconds / 3600) + QLatin1Char('h');
    return english().toString(loop.lastInboundAt.toTimeZone(zone), QStringLiteral("ddd"));
}

AvatarLook avatar(const Loop &loop, int size)
{
    const bool calendar = loop.source == Source::calendar;
    // Starts as plain initials without a symbol. The checks below run in order of precedence:
    // calendar beats needing input, which beats a contact without letters.
    AvatarLook look{calendar ? QStringLiteral("Meeting") : loop.contact, std::nullopt, size};
    if (calendar)
        look.symbol = QStringLiteral("calendar");
    else if (loop.state == LoopState::needsInput)
        look.symbol = QStringLiteral("questionmark.circle");
    else if (!hasLetter(loop.contact))
        look.symbol = QStringLiteral("phone.arrow.down.left");
    return look;
}

QString line(const Loop &loop)
{
    QString text = loop.title;
    // Calendar titles keep a leading contact; the trailing one is cut for every source.
    if (loop.source != Source::calendar) {
        // The comma or blank belongs to the prefix, so the contact "Ana" doesn't match a title
        // starting with "Anabel". Each cut works on the result of the one before it: "Ana, Ana
        // said yes" ends as "Said yes".
        for (const QString &prefix : {loop.contact + QStringLiteral(", "), loop.contact + QLatin1Char(' ')}) {
            if (text.startsWith(prefix, Qt::CaseSensitive))
                text = upperFirstGrapheme(text.mid(prefix.size()));
        }
    }
    const QString ending = kSeparator + loop.contact;
    if (text.endsWith(ending, Qt::CaseSensitive))
        text.chop(ending.size());
    return text;
}

qint64 sectionTotal(TodayQueue queue, const TodayDigest &digest, bool tile, std::optional<TodayQueue> filter)
{
    const QMap<QString, qint64> totals = digest.totals();
    switch (queue) {
    case TodayQueue::urgent:
        return digest.emergencies.size();
    case TodayQueue::ready:
        return totals.value(TodayDigest::readyKey, 0);
    case TodayQueue::waiting:
        return totals.value(TodayDigest::waitingKey, 0);
    case TodayQueue::coming:
        // The coming queue has two counts: every scheduled job on its tile or under its own
        // filter, but only its section's total when it is listed beside the other queues.
        if (tile || filter == TodayQueue::coming)
            return digest.scheduled.size();
        return totals.value(TodayDigest::comingKey, 0);
    }
    // Each queue returns above. A new TodayQueue value needs its own case, since reaching this
    // point is undefined behaviour.
    Q_UNREACHABLE();
    return 0;
}

qint64 listTotal(const TodayDigest &digest, std::optional<TodayQueue> filter)
{
    // The filter is passed on as well as the queue, so that the coming queue under its own filter
    // counts every scheduled job.
    if (filter)
        return sectionTotal(*filter, digest, false, filter);
    // The sections and the emergencies hold no job twice; the coming queue counts its section
    // here, not every scheduled job, some of which the other queues already show.
    qint64 total = digest.sections.value(TodayDigest::themKey).total;
    // No tile and no filter makes sectionTotal() use the coming section's total. With 2 jobs in
    // the `themKey` section, 1 emergency, 3 ready, 4 waiting and 2 coming out of 5 scheduled, the
    // result is 12, not 15.
    for (const TodayQueue queue : allTodayQueues())
        total += sectionTotal(queue, digest, false, std::nullopt);
    return total;
}

QString draftsToReview(qint64 drafts)
{
    if (drafts <= 0)
        return QString();
    return QString::number(drafts) + (drafts == 1 ? QStringLiteral(" draft") : QStringLiteral(" drafts")) +
           QStringLiteral(" to review");
}

QList<Loop> tileJobs(TodayQueue queue, const TodayDigest &digest)
{
    // Ready and waiting give only the rows shown, which can be fewer than sectionTotal() counts,
    // so don't take a queue's number from this list's size.
    switch (queue) {
    case TodayQueue::urgent:
        return digest.emergencies;
    case TodayQueue::ready:
        return digest.ready();
    case TodayQueue::waiting:
        return digest.waiting();
    case TodayQueue::coming:
        return digest.scheduled;
    }
    Q_UNREACHABLE();
    return {};
}

std::optional<QString> scheduleLine(const Loop &loop, const StepsByLoop &steps, const QList<HeldSend> &heldSends,
                                    const QTimeZone &zone)
{
    for (const HeldSend &send : heldSends) {
        // Only sends still on hold count; one that has left that state no longer has a time worth
        // announcing.
        if (send.kind() != HeldSend::Kind::scheduled || send.state != HeldSend::State::holding)
            continue;
        // A held send knows its step, not its job, so the job is found through the step. A send
        // whose step is not in `steps` is passed over.
        const Step *step = steps.find(send.stepID);
        if (step && step->loopID == loop.id)
            return QStringLiteral("Your text to ") + WaitPolicy::shortName(loop.contact) + kSeparator +
                   SendLaterPresets::label(send.releaseAt, zone);
    }
    return std::nullopt;
}

QStringList readyJobIDs(const QList<Loop> &jobs, const TodayDigest &digest)
{
    // Every job of the section when the digest lists them (each once), not only the rows shown.
    if (!digest.readyIDs.isEmpty())
        return digest.readyIDs;
    QStringList ids;
    for (const Loop &job : jobs)
        ids.append(job.id);
    // Keeps the first of each id and the order. A repeated id would have tileLine() count that
    // job's drafts twice.
    ids.removeDuplicates();
    return ids;
}

QString readyLine(const ReadyByChannel &ready)
{
    // "2 texts, 1 email, Slack": a channel answered in its app is named, not counted.
    QStringList parts;
    for (std::size_t i = 0; i < ready.size(); ++i) {
        // The index is the Channel value itself, so the parts follow the enum's order, not the
        // order in which drafts were counted. Channels without drafts are left out, and with none
        // at all the line is empty.
        const ChannelTraits &channel = traits(Channel(i));
        if (ready.at(i) > 0)
            parts.append(channel.answeredInItsApp ? QString::fromUtf16(channel.appName)
                                                  : counted(ready.at(i), QString::fromUtf16(channel.noun)));
    }
    return parts.join(QStringLiteral(", "));
}

QString tileLine(TodayQueue queue, const QList<Loop> &jobs, const TodayDigest &digest, const StepsByLoop &steps,
                 const QDateTime &now, const QTimeZone &zone)
{
    // Must come first: everything below reads jobs.first(), which needs a non-empty list.
    if (jobs.isEmpty()) {
        switch (queue) {
        case TodayQueue::urgent:
            return QStringLiteral("Nothing on fire");
        case TodayQueue::ready:
        case TodayQueue::waiting:
            return QStringLiteral("All clear");
        case TodayQueue::coming:
            return QStringLiteral("Nothing scheduled in the next 7 days");
        }
    }
    const Loop &first = jobs.first();
    switch (queue) {
    case TodayQueue::urgent:
        return line(first) + kSeparator + when(first, now, zone);
    case TodayQueue::ready: {
        // A line already worked out in the digest wins, and then no steps are read.
        if (digest.readyLine)
            return *digest.readyLine;
        ReadyByChannel ready{};
        const QList<Step> &all = steps.all();
        const QList<Step> none;
        for (const QString &id : readyJobIDs(jobs, digest)) {
            // Only a draft that follows another step reads its job's steps: they are copied for it
            // alone, since copying every ready job's steps cost more than the rest of the line.
            std::optional<QList<Step>> own;
            // These positions index into steps.all(), so both must come from the same `steps`.
            const QList<qsizetype> positions = steps.positionsOf(id);
            for (const qsizetype position : positions) {
                const Step &step = all.at(position);
                if (!step.dependsOn.isEmpty() && !own)
                    own = steps.of(id);
                if (StepPresentation::readyToApprove(step, own ? *own : none))
                    ++ready.at(std::size_t(namedAs(step.channel)));
            }
        }
        return readyLine(ready);
    }
    case TodayQueue::waiting: {
        // The oldest of the whole section when the digest knows it, not only of the rows shown.
        const Loop *oldest = digest.oldestWaiting ? &*digest.oldestWaiting : &first;
        // The rows are compared even when the digest names an oldest job, so an older row still
        // wins; on a tie the earlier choice stays. `oldest` points into `digest` or `jobs`, which
        // both outlive it.
        for (const Loop &job : jobs) {
            if (job.lastInboundAt < oldest->lastInboundAt)
                oldest = &job;
        }
        return QStringLiteral("Oldest: ") +
               (oldest->source == Source::calendar ? QStringLiteral("Meeting") : oldest->contact) +
               QStringLiteral(", ") + when(*oldest, now, zone);
    }
    case TodayQueue::coming: {
        // Checked with contains() first, because value() alone would turn a missing nudge into a
        // default-constructed step.
        const std::optional<Step> nudge =
            digest.nudges.contains(first.id) ? std::optional(digest.nudges.value(first.id)) : std::nullopt;
        QString text = ComingUp::title(first, nudge);
        // A job without an entry in comingAt shows its title alone, with no time phrase.
        if (const auto at = digest.comingAt.constFind(first.id); at != digest.comingAt.cend()) {
            const bool dateOnly = ComingUp::isDateOnly(first, *at, nudge, digest.comingLinks.contains(first.id));
            text += ComingUp::phrase(*at, dateOnly, now, zone);
        }
        return text;
    }
    }
    Q_UNREACHABLE();
    return {};
}

QString greeting(const QDateTime &now, const QTimeZone &zone, const QString &fullName)
{
    // Hours 0 to 11 are morning, 12 to 16 afternoon and 17 to 23 evening, so 2 AM also reads "Good
    // morning".
    const int hour = now.toTimeZone(zone).time().hour();
    QString text = QStringLiteral("Good ") + (hour < 12   ? QStringLiteral("morning")
                                              : hour < 17 ? QStringLiteral("afternoon")
                                                          : QStringLiteral("evening"));
    // With Unicode properties, \s also matches blanks such as the no-break space. Empty parts are
    // skipped, so leading blanks can't yield an empty first name.
    static const QRegularExpression blanks(QStringLiteral("\\s+"), QRegularExpression::UseUnicodePropertiesOption);
    const QStringList words = fullName.split(blanks, Qt::SkipEmptyParts);
    if (!words.isEmpty())
        text += QStringLiteral(", ") + words.first();
    return text;
}

QString dateText(const QDateTime &now, const QTimeZone &zone)
{
    return english().toString(now.toTimeZone(zone), QStringLiteral("dddd, MMMM d"));
}

QString briefingFingerprint(const TodayDigest &digest, const QDateTime &now)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Each part with its length in front, so no two different digests hash the same parts.
    const auto add = [&hash](QStringView text) {
        // Keeps "ab" then "c" apart from "a" then "bc". The length goes in as raw memory bytes, so
        // fingerprints compare only where qsizetype has the same width and byte order.
        const qsizetype size = text.size();
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(&size), sizeof size));
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(text.utf16()), text.size() * 2));
    };
    const auto addNumber = [&add](qint64 number) { add(QString::number(number)); };
    // lastInboundAt is not added here, so a job's label merely ageing from "5m" to "6m" adds no
    // change through this function.
    const auto addJob = [&](const Loop &job) {
        add(job.id);
        add(job.title);
        add(job.lastMessage);
        add(job.handler);
        addNumber(qint64(job.state));
        addNumber(qint64(job.urgency));
    };
    // The sentence's own key first: whatever it counts changes the fingerprint.
    add(TodaySummaryCache::key(digest));
    addNumber(digest.scheduled.size());
    for (auto section = digest.sections.cbegin(); section != digest.sections.cend(); ++section) {
        add(section.key());
        addNumber(section->total);
        addNumber(section->additionalShown);
        // Hashing the item count before the jobs marks where the section ends, so a job moving to
        // another section changes the result.
        addNumber(section->items.size());
        for (const Loop &job : section->items)
            addJob(job);
    }
    addNumber(digest.emergencies.size());
    for (const Loop &job : digest.emergencies)
        addJob(job);
    addNumber(digest.sources.size());
    for (const SourceFreshness &source : digest.sources) {
        add(source.id);
        // The rank goes in, not the time of the last check, so a fresh success that leaves the
        // rank alone changes nothing here, while a rank that shifts as time passes does.
        addNumber(TodayOrder::freshnessRank(source, now));
        // A missing error and an empty one hash alike, as do the notes.
        add(source.lastError.value_or(QString()));
        add(source.collectionNote.value_or(QString()));
    }
    addNumber(digest.autoSent.size());
    for (const HeldSend &send : digest.autoSent) {
        add(send.id);
        addNumber(qint64(send.state));
    }
    return QString::fromLatin1(hash.result().toHex());
}

QStringList staleSourceLines(const QList<SourceFreshness> &sources, const QDateTime &now)
{
    QStringList lines;
    const QDateTime cutoff = now.addSecs(-staleAfterSeconds);
    for (const SourceFreshness &source : sources) {
        // Sources with an error are left out whatever their age.
        if (source.lastError)
            continue;
        // A source that never succeeded counts as last checked in the distant past, so it is
        // listed.
        if (source.lastSuccessAt.value_or(Fmt::distantPast()) < cutoff)
            lines.append(SourceFreshness::displayName(source.id) + QStringLiteral(" · waiting for a fresh check"));
    }
    return lines;
}

QString scanBriefing(const QList<Observation> &observations)
{
    qint64 people = 0;
    qint64 projects = 0;
    for (const Observation &observation : observations) {
        if (observation.status != Observation::Status::provisional)
            continue;
        if (observation.kind == Observation::Kind::person)
            ++people;
        else if (observation.kind == Observation::Kind::project)
            ++projects;
    }
    // Both counts appear even at zero, which takes the plural: "Found 0 people and 1 project.
    // Review."
    return QStringLiteral("Found ") + QString::number(people) +
           (people == 1 ? QStringLiteral(" person") : QStringLiteral(" people")) + QStringLiteral(" and ") +
           QString::number(projects) + (projects == 1 ? QStringLiteral(" project") : QStringLiteral(" projects")) +
           QStringLiteral(". Review.");
}

bool showsScanBriefing(const std::optional<ScanState> &scan, const QList<Observation> &observations)
{
    // An unfinished scan hides the button even if it has already found something.
    return scan && scan->finishedAt &&
           std::any_of(observations.cbegin(), observations.cend(), [](const Observation &observation) {
               return observation.status == Observation::Status::provisional;
           });
}

} // namespace Corvick::TodayView
