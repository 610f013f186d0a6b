// The inspector column's own content: the attachment questions about this job with a button per
// candidate job, the scheduled sends still waiting (each shown with its approve button), and the
// "What Corvick sees" text. Its only writes are the owner's answers to attachment questions.
#pragma once

#include "Corvick/UI/Job/JobPart.hpp"
#include "Corvick/UI/Job/JobRowsModel.hpp"

#include <QHash>

namespace Corvick::Job {

class InspectorModel : public JobPart
{
    Q_OBJECT
    QML_ELEMENT
    /// @brief Open attachment questions naming this job: questionID, body, candidates (a list of
    /// {loopID, title}), error (the refusal of the last answer, "" for none).
    Q_PROPERTY(Corvick::Job::JobRowsModel *questions READ questions CONSTANT)
    /// @brief This job's scheduled sends still waiting: holdID, stepID, body, to.
    Q_PROPERTY(Corvick::Job::JobRowsModel *scheduled READ scheduled CONSTANT)
    /// @brief The "What Corvick sees" text; "" hides the box.
    Q_PROPERTY(QString seenText READ seenText NOTIFY seenTextChanged)

public:
    explicit InspectorModel(QObject *parent = nullptr);

    [[nodiscard]] JobRowsModel *questions() { return &m_questions; }
    [[nodiscard]] JobRowsModel *scheduled() { return &m_scheduled; }
    [[nodiscard]] QString seenText() const { return m_seenText; }

    /// @brief A candidate's button: attaches the conversation to that job and, when the store takes
    /// the answer, asks the engine to evaluate that job again.
    Q_INVOKABLE void answer(const QString &questionID, const QString &loopID);
    /// @brief "A new job": the conversation goes back to triage; nothing is re-evaluated.
    Q_INVOKABLE void answerNewJob(const QString &questionID);

Q_SIGNALS:
    void seenTextChanged();

protected:
    void rebuild() override;

private:
    // True when the store took the answer; a refusal's sentence is kept under the question.
    bool take(const QString &questionID, const std::optional<QString> &loopID);

    JobRowsModel m_questions;
    JobRowsModel m_scheduled;
    QString m_seenText;
    QHash<QString, QString> m_errors;
};

} // namespace Corvick::Job
