// The tray item and its small window: the label (symbol and open-job count) and what needs the
// owner now: the priority job, scheduled sends, drafts ready to approve and jobs waiting.
#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QUrl>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

namespace Corvick {

class OpenJobsSnapshot;
class ShellActions;
class Store;
struct Loop;
struct Step;

// The job page's approve button, hosted by the ready rows: its QML (created with `controller`),
// the job page's guide button it shows as "Edit" beside a scheduled send that needs the owner, and
// the maker of a controller for one step of one job, compact and not the keyboard target.
struct TrayApproveButton
{
    QUrl qml;
    QUrl editGuide;
    std::function<QObject *(const QString &loopID, const QString &stepID, QObject *parent)> make;
};

// The job page's question card, hosted by the waiting rows of jobs that wait on a question: its
// QML (created with `card`) and the maker of its model for one job.
struct TrayQuestionCard
{
    QUrl qml;
    std::function<QObject *(const QString &loopID, QObject *parent)> make;
};

class TrayModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Created by the application")

    Q_PROPERTY(QString labelSymbol READ labelSymbol NOTIFY changed)
    Q_PROPERTY(int labelCount READ labelCount NOTIFY changed)
    Q_PROPERTY(int draftCount READ draftCount NOTIFY changed)
    Q_PROPERTY(QString draftLine READ draftLine NOTIFY changed)
    Q_PROPERTY(bool demo READ demo CONSTANT)
    Q_PROPERTY(QString lastError READ lastError NOTIFY changed)
    Q_PROPERTY(QVariantMap priority READ priority NOTIFY changed)
    Q_PROPERTY(QVariantList scheduled READ scheduled NOTIFY changed)
    Q_PROPERTY(QVariantList ready READ ready NOTIFY changed)
    Q_PROPERTY(QVariantList waiting READ waiting NOTIFY changed)
    Q_PROPERTY(bool empty READ empty NOTIFY changed)
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString toolTip READ toolTip NOTIFY changed)
    // The approve button's QML; empty while no button is hosted.
    Q_PROPERTY(QUrl approveButton READ approveButton NOTIFY changed)
    // The "Edit" guide button's QML; empty while no button is hosted.
    Q_PROPERTY(QUrl approveEditGuide READ approveEditGuide NOTIFY changed)
    // The question card's QML; empty while no card is hosted.
    Q_PROPERTY(QUrl questionCard READ questionCard NOTIFY changed)

public:
    // Over the store of `jobs`; both must outlive the model.
    TrayModel(OpenJobsSnapshot &jobs, ShellActions &actions, std::function<QDateTime()> now = {},
              QObject *parent = nullptr);

    /// @brief "exclamationmark.bubble.fill" with a priority job, "bubble.left.fill" with open jobs,
    /// else "exclamationmark.triangle" with a last error, else "eye".
    [[nodiscard]] QString labelSymbol() const { return m_labelSymbol; }
    /// @brief The number of open jobs; 0 shows none.
    [[nodiscard]] int labelCount() const { return m_labelCount; }
    [[nodiscard]] int draftCount() const { return m_draftCount; }
    /// @brief The header's count of drafts: "No drafts", "1 draft", "3 drafts".
    [[nodiscard]] QString draftLine() const;
    [[nodiscard]] bool demo() const { return m_demo; }
    [[nodiscard]] QString lastError() const { return m_lastError; }
    [[nodiscard]] QVariantMap priority() const { return m_priority; }
    [[nodiscard]] QVariantList scheduled() const { return m_scheduled; }
    [[nodiscard]] QVariantList ready() const { return m_ready; }
    [[nodiscard]] QVariantList waiting() const { return m_waiting; }
    [[nodiscard]] bool empty() const { return m_empty; }
    [[nodiscard]] QString status() const { return m_status; }
    // The tray item's tooltip: the open jobs, the priority ones and those ready to approve.
    [[nodiscard]] QString toolTip() const { return m_toolTip; }
    [[nodiscard]] QUrl approveButton() const { return m_approveButton.qml; }
    [[nodiscard]] QUrl approveEditGuide() const { return m_approveButton.editGuide; }
    [[nodiscard]] QUrl questionCard() const { return m_questionCard.qml; }

    // Hosts the approve button in each ready row with a step to approve (the row's "approve": its
    // controller, which lives as long as the row shows that step, so an arm survives a refresh).
    void setApproveButton(TrayApproveButton button);
    // Hosts the question card in each waiting row of a job that waits on a question (the row's
    // "question": the card's model, kept while the row shows the job).
    void setQuestionCard(TrayQuestionCard card);

    /// @brief "Open job" and "Change time / Send now".
    Q_INVOKABLE void openJob(const QString &loopID) { Q_EMIT openJobRequested(loopID); }
    /// @brief "Open Corvick".
    Q_INVOKABLE void openCorvick() { Q_EMIT showRequested(); }
    /// @brief "Cancel" on a scheduled send; a refusal changes nothing.
    Q_INVOKABLE void cancelScheduled(const QString &heldSendID);
    /// @brief A row of a job not yet fresh came on screen: ask for its re-evaluation.
    Q_INVOKABLE void rowShown(const QString &loopID);

    void refresh();

Q_SIGNALS:
    void changed();
    // Only when the label's symbol or count changed: the tray icon redraws then.
    void labelChanged();
    void openJobRequested(const QString &loopID);
    void showRequested();

private:
    // The pieces of a refresh, each filling its own rows. The label's: true when its symbol or
    // count moved.
    bool refreshLabel();
    void refreshPriority();
    void refreshScheduled();
    // The ready and waiting rows; each hands back the buttons or cards its rows now show.
    QHash<QString, QObject *> refreshReady();
    void addDraft(QVariantMap &row, const Loop &loop, const Step &step, QHash<QString, QObject *> &approvers);
    QHash<QString, QObject *> refreshWaiting();
    void refreshStatus();

    OpenJobsSnapshot &m_jobs;
    Store &m_store;
    ShellActions &m_actions;
    std::function<QDateTime()> m_now;
    bool m_demo = false;
    QString m_labelSymbol;
    int m_labelCount = 0;
    int m_draftCount = 0;
    QString m_lastError;
    QVariantMap m_priority;
    QVariantList m_scheduled;
    QVariantList m_ready;
    QVariantList m_waiting;
    bool m_empty = true;
    QString m_status;
    QString m_toolTip;
    TrayApproveButton m_approveButton;
    // The ready rows' button controllers by job and step.
    QHash<QString, QObject *> m_approvers;
    TrayQuestionCard m_questionCard;
    // The waiting rows' question cards by job.
    QHash<QString, QObject *> m_questions;
};

} // namespace Corvick
