// The guide button's popover: what is different about a job or one of its steps (already done,
// wrong person, wait, a different approach, or free instructions), recorded through the store and
// followed by a re-evaluation where new drafts are needed. Party corrections under "Wrong person"
// apply at once. Nothing is sent from here.
#pragma once

#include "Corvick/UI/Job/Dictation.hpp"
#include "Corvick/UI/Job/JobPart.hpp"
#include "Corvick/UI/Job/JobRowsModel.hpp"

namespace Corvick::Job {

class GuideController : public JobPart
{
    Q_OBJECT
    QML_ELEMENT
    /// @brief The step the guidance is about; "" for the whole job.
    Q_PROPERTY(QString stepID READ stepID WRITE setStepID NOTIFY stepIDChanged)
    /// @brief This button answers the keyboard's guide action for its job (and the demo opening).
    Q_PROPERTY(bool keyboardTarget READ keyboardTarget WRITE setKeyboardTarget NOTIFY keyboardTargetChanged)
    /// @brief The demo argument "guide" was given at start (read once, passed in by the page).
    Q_PROPERTY(bool demoOpen READ demoOpen WRITE setDemoOpen NOTIFY keyboardTargetChanged)
    /// @brief The popover is open; the page reports it as job interaction.
    Q_PROPERTY(bool showing READ showing WRITE setShowing NOTIFY showingChanged)
    /// @brief The owner's words.
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    /// @brief The chosen kind's word: alreadyDone, wrongPerson, wait, different or freeText.
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
    /// @brief "What happened? (optional)" for alreadyDone, else "Your instructions".
    Q_PROPERTY(QString placeholder READ placeholder NOTIFY kindChanged)
    /// @brief "Apply" can act: not free text with a blank field. Return obeys it too.
    Q_PROPERTY(bool applyEnabled READ applyEnabled NOTIFY applyEnabledChanged)
    /// @brief "Nudge <date> if there is no reply." while wait is chosen; "" otherwise.
    Q_PROPERTY(QString nudgeLine READ nudgeLine NOTIFY nudgeLineChanged)
    /// @brief The dictation field: "guide-<job>-<step or loop>".
    Q_PROPERTY(QString fieldID READ fieldID NOTIFY stepIDChanged)
    /// @brief Active parties under "Wrong person": partyID, name, roleLabel ("Role" without one),
    /// confirmed.
    Q_PROPERTY(Corvick::Job::JobRowsModel *parties READ parties CONSTANT)
    /// @brief The role menu's items, capitalised, owner first.
    Q_PROPERTY(QStringList roleLabels READ roleLabels CONSTANT)

public:
    explicit GuideController(QObject *parent = nullptr);

    [[nodiscard]] QString stepID() const { return m_stepID; }
    void setStepID(const QString &stepID);
    [[nodiscard]] bool keyboardTarget() const { return m_keyboardTarget; }
    void setKeyboardTarget(bool target);
    [[nodiscard]] bool demoOpen() const { return m_demoOpen; }
    void setDemoOpen(bool open);
    [[nodiscard]] bool showing() const { return m_showing; }
    void setShowing(bool showing);
    [[nodiscard]] QString text() const { return m_text; }
    void setText(const QString &text);
    [[nodiscard]] QString kind() const;
    void setKind(const QString &word);
    [[nodiscard]] QString placeholder() const;
    [[nodiscard]] bool applyEnabled() const;
    [[nodiscard]] QString nudgeLine() const { return m_nudgeLine; }
    [[nodiscard]] QString fieldID() const;
    [[nodiscard]] JobRowsModel *parties() { return &m_parties; }
    [[nodiscard]] static QStringList roleLabels();
    // Where dictation in the field is finished before the text is read; the application's
    // dictation controller unless set.
    void setDictation(DictationFinish finish) { m_finish = std::move(finish); }

    /// @brief "Cancel" or Escape: closes, keeping the text and the kind.
    Q_INVOKABLE void cancel() { setShowing(false); }
    /// @brief "Apply", and Return in the field: records the guidance once dictation has finished,
    /// when the Apply guard allows it then; otherwise nothing happens and the popover stays.
    Q_INVOKABLE void apply();
    /// @brief A role from the menu for one party (capitalised label), applied at once.
    Q_INVOKABLE void setPartyRole(const QString &partyID, const QString &roleLabel);
    Q_INVOKABLE void confirmParty(const QString &partyID);
    Q_INVOKABLE void removeParty(const QString &partyID);

Q_SIGNALS:
    void stepIDChanged();
    void keyboardTargetChanged();
    void showingChanged();
    void textChanged();
    void kindChanged();
    void applyEnabledChanged();
    void nudgeLineChanged();

protected:
    void rebuild() override;

private:
    void itemAction(const QString &loopID, const QString &word);
    void commit();
    void maybeDemoOpen();
    void reevaluate();

    QString m_stepID;
    bool m_keyboardTarget = false;
    bool m_demoOpen = false;
    bool m_demoDone = false;
    bool m_showing = false;
    QString m_text;
    GuideKind m_kind = GuideKind::freeText;
    QString m_nudgeLine;
    JobRowsModel m_parties;
    DictationFinish m_finish = voiceDictation();
};

} // namespace Corvick::Job
