// The armed state of one approve button. Nothing leaves on a single press: the first press arms,
// and only a pointer press within 5 seconds confirms. A key may arm, never confirm.
#pragma once

#include "CorvickCore/Domain/SendRecords.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include <QDateTime>
#include <QString>
#include <optional>

namespace Corvick {

class ApprovalArm
{
public:
    /// @brief The send time chosen with the arming press; absent means send now.
    [[nodiscard]] const std::optional<QDateTime> &scheduleAt() const { return m_scheduleAt; }
    /// @brief The end of the confirmation window; absent means not armed.
    [[nodiscard]] const std::optional<QDateTime> &expiresAt() const { return m_expiresAt; }
    /// @brief What a confirming press hands on to the send.
    [[nodiscard]] const std::optional<Approval> &approval() const { return m_approval; }
    /// @brief The body and the recipient label as they stood when the arm was set.
    [[nodiscard]] const QString &body() const { return m_body; }
    [[nodiscard]] const QString &recipient() const { return m_recipient; }

    // Arms for 5 seconds from `now`, replacing whatever was there. Without an approval, one bound
    // to the step's revision and conversation version, with no payload hash.
    void arm(const Step &step, const std::optional<Approval> &approval, const QString &body, const QString &recipient,
             const std::optional<QDateTime> &scheduleAt, const QDateTime &now);
    // Armed while the window's end is later than `now`.
    [[nodiscard]] bool isArmed(const QDateTime &now) const;
    // Always the opposite of isArmed: the keyboard may make the arming press only.
    [[nodiscard]] bool keyboardMayPress(const QDateTime &now) const;
    // Disarms at once; the body and the recipient stay.
    void cancel();

private:
    std::optional<QDateTime> m_scheduleAt;
    std::optional<QDateTime> m_expiresAt;
    std::optional<Approval> m_approval;
    QString m_body;
    QString m_recipient;
};

} // namespace Corvick
