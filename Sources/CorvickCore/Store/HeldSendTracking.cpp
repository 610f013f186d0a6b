#include "CorvickCore/Store/HeldSendTracking.hpp"

#include <algorithm>
#include <utility>

namespace Corvick {

QList<qsizetype> HeldSendTracking::Positions::sorted(QList<qsizetype> marked)
{
    std::sort(marked.begin(), marked.end());
    marked.erase(std::unique(marked.begin(), marked.end()), marked.end());
    return marked;
}

const HeldSendTracking::Index &HeldSendTracking::index(const QList<HeldSend> &sends) const
{
    if (!m_index) {
        m_index.emplace();
        m_index->firstByID.reserve(sends.size());
        m_index->byStep.reserve(sends.size());
        for (qsizetype i = 0; i < sends.size(); ++i)
            m_index->add(sends.at(i), i);
    }
    return *m_index;
}

std::optional<qsizetype> HeldSendTracking::firstPosition(const QList<HeldSend> &sends, const QString &id) const
{
    const QHash<QString, qsizetype> &firstByID = index(sends).firstByID;
    if (const auto found = firstByID.constFind(id); found != firstByID.cend())
        return *found;
    return std::nullopt;
}

const QHash<QString, QList<qsizetype>> &HeldSendTracking::byStep(const QList<HeldSend> &sends) const
{
    return index(sends).byStep;
}

HeldSendTracking::SinceCheck HeldSendTracking::takeForCheck()
{
    SinceCheck since;
    since.narrowed = m_fieldChangesChecked == m_fieldChanges && !m_toCheck.all;
    since.marked = m_toCheck.take();
    since.jobsEdited = std::exchange(m_jobsEditedSinceCheck, {});
    since.stepsEdited = std::exchange(m_stepsEditedSinceCheck, {});
    m_fieldChangesChecked = m_fieldChanges;
    return since;
}

} // namespace Corvick
