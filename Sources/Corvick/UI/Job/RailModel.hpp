// The job rail's slots after the party panel: proposed rules of this job, the owner's guidance,
// the rule that decided the job, the next check with its done condition, and the agent run with
// its event log. The run-log toggle is the rail's only state.
#pragma once

#include "Corvick/UI/Job/JobPart.hpp"
#include "Corvick/UI/Job/JobRowsModel.hpp"
#include "CorvickCore/Domain/Run.hpp"

namespace Corvick::Job {

class RailModel : public JobPart
{
    Q_OBJECT
    QML_ELEMENT
    /// @brief This job's proposals still "proposed", in store order: ruleID.
    Q_PROPERTY(Corvick::Job::JobRowsModel *proposals READ proposals CONSTANT)
    /// @brief The job's guidance entries: guidanceID, line (the kind's word when the text is empty).
    Q_PROPERTY(Corvick::Job::JobRowsModel *guidance READ guidance CONSTANT)
    /// @brief The "Rule applied" title; "" hides the panel.
    Q_PROPERTY(QString ruleTitle READ ruleTitle NOTIFY railChanged)
    /// @brief The line under the rule's title; "" for none.
    Q_PROPERTY(QString ruleDetail READ ruleDetail NOTIFY railChanged)
    /// @brief The next check, "Tue, Oct 27, 9:00 AM" in the owner's zone; "" hides the panel.
    Q_PROPERTY(QString nextCheck READ nextCheck NOTIFY railChanged)
    /// @brief "Done when: <condition>" under the next check; "" for none.
    Q_PROPERTY(QString doneLine READ doneLine NOTIFY railChanged)
    /// @brief True when the job has an agent run.
    Q_PROPERTY(bool runShown READ runShown NOTIFY railChanged)
    /// @brief True while the run goes on (the sparkle instead of the terminal symbol).
    Q_PROPERTY(bool runWorking READ runWorking NOTIFY railChanged)
    /// @brief "Claude working · read-only", "Prepared by Claude · read-only · 42 s", or for a
    /// failed run "Claude couldn't finish · read-only · 42 s".
    Q_PROPERTY(QString runHeader READ runHeader NOTIFY railChanged)
    /// @brief Why a failed run stopped (the run's error, under the header); "" otherwise.
    Q_PROPERTY(QString runError READ runError NOTIFY railChanged)
    /// @brief Whether the run's event log is open; kept while the page lives.
    Q_PROPERTY(bool showRun READ showRun WRITE setShowRun NOTIFY showRunChanged)
    /// @brief The run's events while the log is open, by position: time ("9:41:07 AM"), line.
    Q_PROPERTY(Corvick::Job::JobRowsModel *events READ events CONSTANT)

public:
    explicit RailModel(QObject *parent = nullptr);

    // "running" without an end; otherwise whole seconds, at least 1, and " s".
    [[nodiscard]] static QString runDuration(const Run &run);
    // "Claude couldn't finish" for a run that ended failed; "" for any other run.
    [[nodiscard]] static QString failedTitle(const Run &run);
    // Why a failed run stopped, as recorded ("" for any other run): the page's pane and the rail
    // say the same sentence.
    [[nodiscard]] static QString failedText(const Run &run);

    [[nodiscard]] JobRowsModel *proposals() { return &m_proposals; }
    [[nodiscard]] JobRowsModel *guidance() { return &m_guidance; }
    [[nodiscard]] JobRowsModel *events() { return &m_events; }
    [[nodiscard]] QString ruleTitle() const { return m_state.ruleTitle; }
    [[nodiscard]] QString ruleDetail() const { return m_state.ruleDetail; }
    [[nodiscard]] QString nextCheck() const { return m_state.nextCheck; }
    [[nodiscard]] QString doneLine() const { return m_state.doneLine; }
    [[nodiscard]] bool runShown() const { return m_state.runShown; }
    [[nodiscard]] bool runWorking() const { return m_state.runWorking; }
    [[nodiscard]] QString runHeader() const { return m_state.runHeader; }
    [[nodiscard]] QString runError() const { return m_state.runError; }
    [[nodiscard]] bool showRun() const { return m_showRun; }
    void setShowRun(bool show);
    /// @brief The run header's press.
    Q_INVOKABLE void toggleRun() { setShowRun(!m_showRun); }

Q_SIGNALS:
    void railChanged();
    void showRunChanged();

protected:
    void rebuild() override;

private:
    struct State
    {
        QString ruleTitle;
        QString ruleDetail;
        QString nextCheck;
        QString doneLine;
        bool runShown = false;
        bool runWorking = false;
        QString runHeader;
        QString runError;
        friend bool operator==(const State &, const State &) = default;
    };

    JobRowsModel m_proposals;
    JobRowsModel m_guidance;
    JobRowsModel m_events;
    State m_state;
    bool m_showRun = false;
};

} // namespace Corvick::Job
