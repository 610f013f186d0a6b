// The approval card of the job's current step: the header and envelope, the money line, the
// message in the page's draft editor, the action row (Reject, Edit or Done editing, Open in Mail),
// the outcome strip of a send whose outcome is unknown, and the last failed action's sentence.
// Acts only for its own job and step; never sends (the approve button does).
#pragma once

#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/Step.hpp"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

namespace Corvick::Voice {
class VoiceInput;
}

namespace Corvick {
class JobActions;
class Store;
} // namespace Corvick

namespace Corvick::Job {

class DraftEditor;

class ApprovalCardModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the job page")
    /// @brief A step is shown.
    Q_PROPERTY(bool shown READ shown NOTIFY changed)
    Q_PROPERTY(QString stepId READ stepId NOTIFY changed)
    /// @brief "Text to Ann Lee (tenant)".
    Q_PROPERTY(QString headerText READ headerText NOTIFY changed)
    /// @brief "Sent" or "Draft by Claude · not sent".
    Q_PROPERTY(QString statusTag READ statusTag NOTIFY changed)
    /// @brief The To row: the label and two blanks when it differs from the address, and the address.
    Q_PROPERTY(QString toName READ toName NOTIFY changed)
    Q_PROPERTY(QString toValue READ toValue NOTIFY changed)
    Q_PROPERTY(QString fromValue READ fromValue NOTIFY changed)
    Q_PROPERTY(QString subject READ subject NOTIFY changed)
    Q_PROPERTY(bool moneyLine READ moneyLine NOTIFY changed)
    /// @brief A draft: the action row shows.
    Q_PROPERTY(bool isDraft READ isDraft NOTIFY changed)
    Q_PROPERTY(bool awaitsApproval READ awaitsApproval NOTIFY changed)
    /// @brief An e-mail draft: the edit form has a To field.
    Q_PROPERTY(bool emailRecipient READ emailRecipient NOTIFY changed)
    Q_PROPERTY(bool showOpenInMail READ showOpenInMail NOTIFY changed)
    Q_PROPERTY(bool openInMailEnabled READ openInMailEnabled NOTIFY changed)
    /// @brief The step's own error line ("You edited this, so it needs approving again.").
    Q_PROPERTY(QString stepError READ stepError NOTIFY changed)
    /// @brief "Check again", "It went out", "It didn't go out" show.
    Q_PROPERTY(bool outcomeStrip READ outcomeStrip NOTIFY changed)
    /// @brief "You approve it before it goes out." and the then line, or what keeps it from going
    /// out ("Corvick can’t reply to a group text from this computer. …", a send of unknown outcome)
    /// or what happened to it ("It didn’t go out. Approving it sends it again."); "" when not shown.
    Q_PROPERTY(QString approvalNote READ approvalNote NOTIFY changed)
    /// @brief The last failed card action's sentence.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    /// @brief The dictation field of the body ("draft-" and the step id) and whether it is dictated.
    Q_PROPERTY(QString dictationField READ dictationField NOTIFY changed)
    Q_PROPERTY(bool dictating READ dictating NOTIFY changed)
    Q_PROPERTY(bool keyboardTarget READ keyboardTarget WRITE setKeyboardTarget NOTIFY changed)

public:
    // `actions`, and their store, must outlive the card.
    ApprovalCardModel(JobActions &actions, DraftEditor &editor, Voice::VoiceInput &voice, QObject *parent = nullptr);
    ~ApprovalCardModel() override;

    // What the column hands the card: the job, its current step (none hides the card), the
    // recipient's display name and the then line.
    void setInputs(const std::optional<Loop> &loop, const std::optional<Step> &step, const QString &recipientLabel,
                   const std::optional<QString> &then);

    [[nodiscard]] bool shown() const { return m_step.has_value(); }
    [[nodiscard]] QString stepId() const { return m_step ? m_step->id : QString(); }
    [[nodiscard]] QString headerText() const;
    [[nodiscard]] QString statusTag() const;
    [[nodiscard]] QString toName() const;
    [[nodiscard]] QString toValue() const;
    [[nodiscard]] QString fromValue() const;
    [[nodiscard]] QString subject() const { return m_step ? m_step->subject : QString(); }
    [[nodiscard]] bool moneyLine() const;
    [[nodiscard]] bool isDraft() const { return m_step && m_step->kind == StepKind::draft; }
    [[nodiscard]] bool awaitsApproval() const { return m_step && m_step->awaitsApproval(); }
    [[nodiscard]] bool emailRecipient() const { return m_step && m_step->channel == Channel::email; }
    // "Open in Mail": an e-mail step of a Mail job, where the senders can open a mail program here.
    [[nodiscard]] bool showOpenInMail() const;
    [[nodiscard]] bool openInMailEnabled() const;
    [[nodiscard]] QString stepError() const { return m_step ? m_step->error.value_or(QString()) : QString(); }
    [[nodiscard]] bool outcomeStrip() const;
    [[nodiscard]] QString approvalNote() const;
    [[nodiscard]] QString error() const { return m_error.value_or(QString()); }
    [[nodiscard]] QString dictationField() const { return m_step ? QStringLiteral("draft-") + m_step->id : QString(); }
    [[nodiscard]] bool dictating() const;
    [[nodiscard]] bool keyboardTarget() const { return m_keyboardTarget; }
    void setKeyboardTarget(bool target);

    /// @brief "Reject": the engine marks the step rejected.
    Q_INVOKABLE void reject();
    /// @brief "Edit": edit mode on.
    Q_INVOKABLE void edit();
    /// @brief "Done editing": finishes dictation in the field, then saves the edit.
    Q_INVOKABLE void doneEditing();
    /// @brief Escape in the body: edit mode off, the typed text kept unsaved.
    Q_INVOKABLE void escape();
    /// @brief "Open in Mail": the draft handed to Mail through the gateway.
    Q_INVOKABLE void openInMail();
    /// @brief "Check again": asks the sender about the unknown outcome; never sends again.
    Q_INVOKABLE void checkAgain();
    /// @brief "It went out" and "It didn't go out".
    Q_INVOKABLE void markOutcome(bool sent);
    /// @brief The read-only body's box height for a measured body and the column's limit.
    Q_INVOKABLE static double bodyBoxHeight(double messageHeight, double bodyHeight);

Q_SIGNALS:
    void changed();

private:
    void assign(const std::optional<Loop> &loop, const std::optional<Step> &step, const QString &recipientLabel,
                const std::optional<QString> &then);
    void setError(std::optional<QString> error);
    // The step's conversation is a group's.
    [[nodiscard]] bool inGroup() const;
    void finish(const QString &stepID, std::optional<QString> error);
    void itemAction(const QString &loopID, const QString &word);

    static QCoro::Task<void> openMailTask(QPointer<ApprovalCardModel> self, QPointer<JobActions> actions,
                                          QString stepID, QString text, QString to);
    static QCoro::Task<void> checkTask(QPointer<ApprovalCardModel> self, QPointer<JobActions> actions, QString stepID);

    JobActions &m_actions;
    Store &m_store;
    DraftEditor &m_editor;
    Voice::VoiceInput &m_voice;
    std::optional<Loop> m_loop;
    std::optional<Step> m_step;
    QString m_recipientLabel;
    std::optional<QString> m_then;
    std::optional<QString> m_error;
    bool m_keyboardTarget = true;
};

} // namespace Corvick::Job
