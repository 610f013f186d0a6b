// The question a job waits on the owner for, shown where a draft's approval card would be (the job
// page, Today's pane) and in the tray: a context question with its suggested answers and the
// scopes the answer may be kept in, or a question an agent run left (a draft it could not route,
// or its own question), answered by choosing one of the job's conversations, or by "Draft it"
// again with the owner's words as guidance.
#pragma once

#include "Corvick/UI/Job/JobPart.hpp"
#include "CorvickCore/Domain/Context.hpp"
#include "CorvickCore/Domain/Step.hpp"
#include "CorvickCore/Store/StoreParties.hpp"

#include <QByteArray>
#include <QStringList>
#include <QVariantList>

#include <optional>

namespace Corvick::Job {

class QuestionCardModel : public JobPart
{
    Q_OBJECT
    QML_ELEMENT
    /// @brief The job waits on a question.
    Q_PROPERTY(bool present READ present NOTIFY questionChanged)
    /// @brief The question step's identifier, "" for none.
    Q_PROPERTY(QString stepID READ stepID NOTIFY questionChanged)
    /// @brief A context question: answered with a suggestion, kept in a scope.
    Q_PROPERTY(bool context READ context NOTIFY questionChanged)
    /// @brief The question as asked.
    Q_PROPERTY(QString text READ text NOTIFY questionChanged)
    /// @brief Why it is asked, as the step says.
    Q_PROPERTY(QString why READ why NOTIFY questionChanged)
    /// @brief An agent's question: the draft it could not route, or "" for a question of its own.
    Q_PROPERTY(QString body READ body NOTIFY questionChanged)
    /// @brief The context question's suggested answers.
    Q_PROPERTY(QStringList suggestions READ suggestions NOTIFY questionChanged)
    /// @brief Where the answer holds: "This job only", then "This place", "This project", "Everywhere".
    Q_PROPERTY(QStringList scopes READ scopes NOTIFY questionChanged)
    /// @brief The chosen scope; 0, the first, is this job only.
    Q_PROPERTY(int scopeIndex READ scopeIndex WRITE setScopeIndex NOTIFY scopeIndexChanged)
    /// @brief The suggestion waiting for its amount ("Me, up to $___"), "" for none.
    Q_PROPERTY(QString amountFor READ amountFor NOTIFY amountForChanged)
    /// @brief A routing question's choices: one label per conversation of the job.
    Q_PROPERTY(QStringList routes READ routes NOTIFY questionChanged)
    /// @brief The job's agent runs: nothing can be answered until it ends.
    Q_PROPERTY(bool running READ running NOTIFY questionChanged)
    /// @brief Why the last answer was not taken; "" for none.
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    explicit QuestionCardModel(QObject *parent = nullptr);

    [[nodiscard]] bool present() const { return m_shown.step.has_value(); }
    [[nodiscard]] QString stepID() const { return m_shown.step ? m_shown.step->id : QString(); }
    [[nodiscard]] bool context() const { return m_shown.question.has_value(); }
    [[nodiscard]] QString text() const { return m_shown.text; }
    [[nodiscard]] QString why() const;
    [[nodiscard]] QString body() const { return m_shown.body; }
    [[nodiscard]] QStringList suggestions() const
    {
        return m_shown.question ? m_shown.question->suggestions : QStringList();
    }
    [[nodiscard]] QStringList scopes() const;
    [[nodiscard]] int scopeIndex() const { return m_scopeIndex; }
    void setScopeIndex(int index);
    [[nodiscard]] QString amountFor() const { return m_amountFor; }
    [[nodiscard]] QStringList routes() const;
    [[nodiscard]] bool running() const { return m_shown.running; }
    [[nodiscard]] QString error() const { return m_error; }

    /// @brief Answers with the suggestion at `index` in the chosen scope; a suggestion with a blank
    /// for an amount asks for it first (`amountFor`).
    Q_INVOKABLE void choose(int index);
    /// @brief The amount for the suggestion waiting for one ("2,500", "$300"); a number above 0.
    Q_INVOKABLE void answerAmount(const QString &amount);
    /// @brief Back from the amount to the suggestions.
    Q_INVOKABLE void cancelAmount();
    /// @brief A routing question: the draft goes through the conversation at `index`; the agent
    /// drafts it again with that conversation, its sender and its people as the owner's guidance,
    /// and the job's parties in it are confirmed, as the owner named them its recipients.
    Q_INVOKABLE void route(int index);
    /// @brief "Draft it": the agent drafts again, with the owner's words as guidance when any; a
    /// phone number or e-mail address in them names the draft's recipient (`StoreParties::nameRecipient`).
    Q_INVOKABLE void draftAgain(const QString &guidance);

    // The JSON of the question's slot value that a suggestion stands for, for the job that asked;
    // `amount` fills a suggestion's blank. None when the suggestion is not the question's, or has
    // a blank and no amount.
    [[nodiscard]] static std::optional<QByteArray> answerValue(const ContextQuestion &question, int suggestion,
                                                               const Loop &loop, std::optional<double> amount,
                                                               const ProjectIndex &projects);
    // Whether a suggestion leaves an amount to the owner.
    [[nodiscard]] static bool asksAmount(const QString &suggestion);
    // An amount as the owner types it ("2,500", "$ 300.50"): a finite number above 0, or none.
    [[nodiscard]] static std::optional<double> readAmount(const QString &text);
    // The sentence the card shows when a recipient the owner named was not taken.
    [[nodiscard]] static QString refusalText(const StoreParties::RecipientRefusal &refusal);

Q_SIGNALS:
    void questionChanged();
    void scopeIndexChanged();
    void amountForChanged();
    void errorChanged();

protected:
    void rebuild() override;

private:
    struct Route
    {
        QString label;
        QString guidance;
        QString conversationID;
        friend bool operator==(const Route &, const Route &) = default;
    };
    // Everything the card shows of the job's question, built whole and compared whole.
    struct Shown
    {
        std::optional<Step> step;
        std::optional<ContextQuestion> question;
        QString text;
        QString body;
        QList<Route> routes;
        bool running = false;
        bool operator==(const Shown &other) const;
    };
    // What the card shows of `job`'s question now.
    [[nodiscard]] Shown shownFor(const std::optional<Loop> &job) const;

    void answer(int suggestion, std::optional<double> amount);
    void setError(const QString &error);
    void setAmountFor(const QString &suggestion);

    Shown m_shown;
    int m_scopeIndex = 0;
    int m_amountIndex = -1;
    QString m_amountFor;
    QString m_error;
};

} // namespace Corvick::Job
