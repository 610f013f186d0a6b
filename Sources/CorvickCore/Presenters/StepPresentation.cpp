// Step order and status texts.
#include "CorvickCore/Presenters/StepPresentation.hpp"

#include "CorvickCore/Ledger/EvaluationStamp.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Waits/WaitPolicy.hpp"

#include <QHash>
#include <QSet>

#include <algorithm>
#include <vector>

namespace Corvick::StepPresentation {

namespace {

// Each blank-separated word with its first letter upper-case and the rest lower-case.
QString capitalised(const QString &word)
{
    QString text = word.toLower();
    bool start = true;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i).isSpace()) {
            start = true;
        } else if (start) {
            if (text.at(i).isHighSurrogate() && i + 1 < text.size()) {
                // Upper-casing a code point outside the BMP: take the pair whole.
                const QString pair = text.mid(i, 2).toUpper();
                text.replace(i, 2, pair);
                i += pair.size() - 1;
            } else {
                const QString upper = QString(text.at(i)).toUpper();
                text.replace(i, 1, upper);
                i += upper.size() - 1;
            }
            start = false;
        }
    }
    return text;
}

// The wait step, still watching for a reply, that the step depends on first: the step's state is
// that wait's line when it has a wait record.
const Step *watchedDependency(const Step &step, const QList<Step> &all)
{
    if (step.dependsOn.isEmpty())
        return nullptr;
    for (const Step &other : all) {
        if (EvaluationStamp::isWatchingWait(other) && step.dependsOn.contains(other.id))
            return &other;
    }
    return nullptr;
}

bool unmetDependency(const Step &step, const QList<Step> &all)
{
    for (const QString &dependency : step.dependsOn) {
        const bool met = std::any_of(all.cbegin(), all.cend(), [&](const Step &other) {
            return other.id == dependency && other.completesDependency();
        });
        if (!met)
            return true;
    }
    return false;
}

} // namespace

QList<Step> plan(const QList<Step> &steps)
{
    QList<qsizetype> kept;
    QHash<QString, qsizetype> index; // the first kept step of each identifier
    for (qsizetype i = 0; i < steps.size(); ++i) {
        const Step &step = steps.at(i);
        if (StepLifecycle::status(step) == StepStatus::stale || StepLifecycle::status(step) == StepStatus::rejected)
            continue;
        kept.append(i);
        if (!index.contains(step.id))
            index.insert(step.id, i);
    }
    // Undated steps sort as the distant past, before every dated one. Keys are taken once: a
    // date made per comparison costs more than the rest of the plan.
    const qint64 undated = Fmt::distantPast().toMSecsSinceEpoch();
    std::vector<std::pair<qint64, qsizetype>> byCreation;
    byCreation.reserve(size_t(kept.size()));
    for (const qsizetype position : kept) {
        const std::optional<QDateTime> &created = steps.at(position).createdAt;
        byCreation.emplace_back(created ? created->toMSecsSinceEpoch() : undated, position);
    }
    std::stable_sort(byCreation.begin(), byCreation.end(),
                     [](const auto &a, const auto &b) { return a.first < b.first; });

    // Depth first, on an explicit stack so a long chain of dependencies cannot exhaust the call stack.
    QList<Step> ordered;
    ordered.reserve(kept.size());
    QSet<QString> visited;
    struct Frame
    {
        qsizetype position;
        qsizetype nextDependency;
    };
    std::vector<Frame> stack;
    for (const auto &[created, start] : byCreation) {
        if (visited.contains(steps.at(start).id))
            continue;
        visited.insert(steps.at(start).id);
        stack.push_back({start, 0});
        while (!stack.empty()) {
            Frame &frame = stack.back();
            const Step &step = steps.at(frame.position);
            if (frame.nextDependency < step.dependsOn.size()) {
                const QString &dependency = step.dependsOn.at(frame.nextDependency++);
                const auto found = index.constFind(dependency);
                // Unknown identifiers (stale, rejected, other jobs' steps) are skipped; a step met
                // again while its own dependencies are visited closes a cycle and is cut there.
                if (found != index.constEnd() && !visited.contains(dependency)) {
                    visited.insert(dependency);
                    stack.push_back({*found, 0});
                }
                continue;
            }
            ordered.append(step);
            stack.pop_back();
        }
    }
    return ordered;
}

QString state(const Step &step, const QList<Step> &all, const QDateTime &now, const QTimeZone &zone)
{
    if (step.kind == StepKind::wait)
        return WaitPolicy::statusLine(step, now, zone);
    if (const Step *watched = watchedDependency(step, all); watched && watched->wait)
        return WaitPolicy::dependentLine(watched->wait->name);
    if (StepLifecycle::status(step) == StepStatus::sent)
        return QStringLiteral("Sent \u00B7 accepted");
    if (StepLifecycle::status(step) == StepStatus::doneByYou)
        return step.evidenceNote.value_or(QStringLiteral("Done by you"));
    if (StepLifecycle::status(step) == StepStatus::later)
        return QStringLiteral("Later");
    if (unmetDependency(step, all))
        return QStringLiteral("Blocked");
    return capitalised(step.status);
}

bool approvable(const Step &step, const QList<Step> &all)
{
    // The rules of `state` short of its words, which cost more than the rest on a large folder: a
    // draft awaiting approval is neither sent, done nor later, so it is "Blocked" only by a
    // dependency not yet met that is not a watched wait's.
    if (step.kind != StepKind::draft || !step.awaitsApproval())
        return false;
    if (const Step *watched = watchedDependency(step, all); watched && watched->wait)
        return true;
    return !unmetDependency(step, all);
}

bool noNumberToText(const Step &step)
{
    // A number has no letters; a group's chat identifier ("chat" and digits) or an address Messages
    // knows by e-mail does.
    return step.kind == StepKind::draft && (step.channel == Channel::text || step.channel == Channel::none) &&
           std::any_of(step.to.cbegin(), step.to.cend(), [](QChar c) { return c.isLetter(); });
}

bool readyToApprove(const Step &step, const QList<Step> &all)
{
    return !noNumberToText(step) && approvable(step, all);
}

} // namespace Corvick::StepPresentation
