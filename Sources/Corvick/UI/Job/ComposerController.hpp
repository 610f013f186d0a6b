// The job composer at the foot of the conversation while no draft waits: the status row, the
// instruction field, "Draft it", the "More ways to handle it" menu and the demo line. A submit
// checks the store, the job and the engine first; a refusal keeps the owner's text and shows one
// caption line instead of clearing the field for nothing.
#pragma once

#include "Corvick/UI/Job/Dictation.hpp"
#include "Corvick/UI/Job/JobPart.hpp"

namespace Corvick::Job {

class ComposerController : public JobPart
{
    Q_OBJECT
    QML_ELEMENT
    /// @brief The conversation column's status line for the job.
    Q_PROPERTY(QString status READ status WRITE setStatus NOTIFY composerChanged)
    /// @brief The store holds demo data: "Draft it" and the menu are off, the demo line shows.
    Q_PROPERTY(bool demo READ demo NOTIFY composerChanged)
    /// @brief An agent run is under way on the job.
    Q_PROPERTY(bool running READ running NOTIFY composerChanged)
    /// @brief "sparkle" while running, "hourglass" while a wait watches, else "".
    Q_PROPERTY(QString icon READ icon NOTIFY composerChanged)
    /// @brief The status row's text: the wait's line, ". " and the status while a wait watches.
    Q_PROPERTY(QString statusText READ statusText NOTIFY composerChanged)
    /// @brief The status text is drawn with the sweeping highlight.
    Q_PROPERTY(bool sweep READ sweep NOTIFY composerChanged)
    /// @brief The field's prompt.
    Q_PROPERTY(QString prompt READ prompt NOTIFY composerChanged)
    /// @brief "Reply myself in <app>"; "" for a calendar job (the item is absent).
    Q_PROPERTY(QString replyItem READ replyItem NOTIFY composerChanged)
    /// @brief "Wait for their reply" is offered (no watching wait, not a calendar job).
    Q_PROPERTY(bool waitItemShown READ waitItemShown NOTIFY composerChanged)
    /// @brief The instruction being typed or dictated.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    /// @brief The field has keyboard focus; the page reports it as job interaction.
    Q_PROPERTY(bool focused READ focused WRITE setFocused NOTIFY focusedChanged)
    /// @brief Why the last action could not run (the store's reason, "Job unavailable",
    /// "Finish setup first."); "" for none.
    Q_PROPERTY(QString caption READ caption NOTIFY captionChanged)
    /// @brief The dictation field: "job-<job id>".
    Q_PROPERTY(QString fieldID READ fieldID NOTIFY loopIDChanged)

public:
    explicit ComposerController(QObject *parent = nullptr);

    [[nodiscard]] QString status() const { return m_status; }
    void setStatus(const QString &status);
    [[nodiscard]] bool demo() const { return m_state.demo; }
    [[nodiscard]] bool running() const { return m_state.running; }
    [[nodiscard]] QString icon() const;
    [[nodiscard]] QString statusText() const;
    [[nodiscard]] bool sweep() const { return m_state.waiting && !m_state.running; }
    [[nodiscard]] QString prompt() const;
    [[nodiscard]] QString replyItem() const;
    [[nodiscard]] bool waitItemShown() const { return !m_state.waiting && !m_state.calendar; }
    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] bool focused() const { return m_focused; }
    void setFocused(bool focused);
    [[nodiscard]] QString caption() const { return m_caption; }
    [[nodiscard]] QString fieldID() const { return QStringLiteral("job-") + loopID(); }
    void setDictation(DictationFinish finish) { m_finish = std::move(finish); }

    /// @brief "Draft it" ("claude") and "Draft it with Codex" ("codex").
    Q_INVOKABLE void submit(const QString &runner);
    /// @brief Return in the field: with Shift the field keeps the key (a line break); otherwise it
    /// submits for "claude" and the key counts as handled even when nothing happens.
    Q_INVOKABLE bool returnPressed(bool shift);
    /// @brief "Reply myself in <app>": the engine opens the job in its app.
    Q_INVOKABLE void replyMyself();
    /// @brief "Wait for their reply": records the wait on the job; the field keeps its text.
    Q_INVOKABLE void waitForReply();

Q_SIGNALS:
    void composerChanged();
    void textChanged();
    void focusedChanged();
    void captionChanged();

protected:
    void rebuild() override;

private:
    struct State
    {
        bool demo = false;
        bool running = false;
        bool waiting = false;
        bool calendar = false;
        Source source = Source::imessage;
        QString waitLine;
        friend bool operator==(const State &, const State &) = default;
    };
    void itemAction(const QString &loopID, const QString &word);
    void commit(const QString &runner);
    // The refusal sentence of the first check that fails, or none when the action can go ahead.
    [[nodiscard]] std::optional<QString> refusal() const;
    void setCaption(const QString &caption);

    QString m_status;
    State m_state;
    QString m_text;
    bool m_focused = false;
    QString m_caption;
    DictationFinish m_finish = voiceDictation();
};

} // namespace Corvick::Job
