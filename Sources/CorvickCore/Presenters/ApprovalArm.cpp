// The approve button's two-press window.
#include "CorvickCore/Presenters/ApprovalArm.hpp"

namespace Corvick {

namespace {
constexpr qint64 windowMs = 5000;
} // namespace

void ApprovalArm::arm(const Step &step, const std::optional<Approval> &approval, const QString &body,
                      const QString &recipient, const std::optional<QDateTime> &scheduleAt, const QDateTime &now)
{
    m_approval = approval.value_or(Approval{std::nullopt, step.id, step.revision, step.conversationVersion});
    m_body = body;
    m_recipient = recipient;
    m_scheduleAt = scheduleAt;
    m_expiresAt = now.addMSecs(windowMs);
}

bool ApprovalArm::isArmed(const QDateTime &now) const
{
    return m_expiresAt && *m_expiresAt > now;
}

bool ApprovalArm::keyboardMayPress(const QDateTime &now) const
{
    return !isArmed(now);
}

void ApprovalArm::cancel()
{
    m_expiresAt.reset();
    m_approval.reset();
    m_scheduleAt.reset();
}

} // namespace Corvick
