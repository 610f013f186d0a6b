// The job page's actions carried out by the engine.
#pragma once

#include "Corvick/App/EngineRequests.hpp"
#include "CorvickCore/ScreenPorts/JobActions.hpp"

namespace Corvick {

class EngineJobActions : public EngineRequests<JobActions>
{
    Q_OBJECT

public:
    // `engine` must outlive the actions.
    explicit EngineJobActions(Engine &engine, QObject *parent = nullptr);

    [[nodiscard]] Store &store() const override;
    [[nodiscard]] bool canRun() const override;
    [[nodiscard]] bool hasUnknownOutcome(const QString &stepID) const override;
    [[nodiscard]] std::optional<HeldSend> activeSchedule(const QString &stepID) const override;
    [[nodiscard]] std::optional<QDateTime> proposedScheduleTime(const Step &step, const QDateTime &now) const override;
    void scheduleSend(const QString &stepID, const Approval &approval, const QDateTime &at,
                      const QDateTime &now) override;
    void rescheduleSend(const QString &heldSendID, const QDateTime &at, const QDateTime &now) override;
    void noteDraftEdit(const QString &stepID, const QString &newTo, const QString &newBody) override;
    void saveDraftEdit(const QString &stepID, const QString &body, const QString &recipient) override;
    QCoro::Task<void> send(QString loopID, QString stepID, Approval approval, QString body,
                           std::optional<QString> editedTo) override;
    [[nodiscard]] bool opensMailDrafts() const override;
    QCoro::Task<void> copyAndOpen(QString stepID, QString text, Approval approval) override;
    QCoro::Task<void> openMailDraft(QString stepID, QString text, QString to, Approval approval) override;
    QCoro::Task<void> reconcile(QString stepID) override;
    void markReconciled(const QString &stepID, bool sent) override;
    void confirmParty(const QString &loopID, const QString &partyID) override;
    void confirmApprovedRecipient(const QString &stepID) override;
    void answerContextQuestion(const QString &questionStepID, const QByteArray &value,
                               const std::optional<MemoryScope> &scope) override;
    void answerAttachment(const QString &stepID, const std::optional<QString> &loopID) override;
    void approveRule(const QString &ruleID, const std::optional<MemoryScope> &scope) override;
    void keepRuleForJob(const QString &ruleID) override;
    void dismissRule(const QString &ruleID) override;
    void removeParty(const QString &loopID, const QString &partyID) override;
    void setPartyRole(const QString &loopID, const QString &partyID, Relationship::Role role) override;
    void confirmPartiesIn(const QString &loopID, const QString &conversationID) override;
    [[nodiscard]] std::optional<StoreParties::RecipientRefusal> nameRecipient(const QString &loopID,
                                                                              const QString &address) override;
    void guide(const QString &loopID, const std::optional<QString> &stepID, GuideKind kind, const QString &text,
               bool replan, const QTimeZone &zone) override;
    void answerQuestion(const QString &loopID, const QString &stepID, const QString &words,
                        const QTimeZone &zone) override;
};

} // namespace Corvick
