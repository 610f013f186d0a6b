// The guide popover's state, its submit and the party corrections.
#include "Corvick/UI/Job/GuideController.hpp"

#include "Corvick/UI/Job/JobFacts.hpp"
#include "Corvick/UI/Shell/ItemActions.hpp"
#include "CorvickCore/Ledger/BusinessDays.hpp"
#include "CorvickCore/ScreenPorts/JobActions.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Fmt.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QPointer>

namespace Corvick::Job {

namespace {

const QList<Relationship::Role> &roleOrder()
{
    static const QList<Relationship::Role> roles = {
        Relationship::Role::owner,    Relationship::Role::tenant, Relationship::Role::vendor, Relationship::Role::lead,
        Relationship::Role::customer, Relationship::Role::family, Relationship::Role::partner};
    return roles;
}

} // namespace

GuideController::GuideController(QObject *parent)
    : JobPart(parent)
    , m_parties({"partyID", "name", "roleLabel", "confirmed"}, this)
{
    connect(&ItemActions::shared(), &ItemActions::itemAction, this, &GuideController::itemAction);
    connect(this, &JobPart::actionsChanged, this, &GuideController::maybeDemoOpen);
}

void GuideController::setStepID(const QString &stepID)
{
    if (stepID == m_stepID)
        return;
    m_stepID = stepID;
    Q_EMIT stepIDChanged();
}

void GuideController::setKeyboardTarget(bool target)
{
    if (target == m_keyboardTarget)
        return;
    m_keyboardTarget = target;
    Q_EMIT keyboardTargetChanged();
    maybeDemoOpen();
}

void GuideController::setDemoOpen(bool open)
{
    if (open == m_demoOpen)
        return;
    m_demoOpen = open;
    Q_EMIT keyboardTargetChanged();
    maybeDemoOpen();
}

void GuideController::maybeDemoOpen()
{
    // Once per button: the demo picture of the popover, only over demo data.
    if (m_demoDone || !m_demoOpen || !m_keyboardTarget || !store() || !store()->isDemoData())
        return;
    m_demoDone = true;
    setShowing(true);
}

void GuideController::setShowing(bool showing)
{
    if (showing == m_showing)
        return;
    m_showing = showing;
    Q_EMIT showingChanged();
    if (showing)
        refresh();
}

void GuideController::setText(const QString &text)
{
    if (text == m_text)
        return;
    const bool enabled = applyEnabled();
    m_text = text;
    Q_EMIT textChanged();
    if (enabled != applyEnabled())
        Q_EMIT applyEnabledChanged();
}

QString GuideController::kind() const
{
    return toWord(m_kind);
}

void GuideController::setKind(const QString &word)
{
    const std::optional<GuideKind> kind = guideKindFromWord(word);
    if (!kind || *kind == m_kind)
        return;
    const bool enabled = applyEnabled();
    m_kind = *kind;
    Q_EMIT kindChanged();
    if (enabled != applyEnabled())
        Q_EMIT applyEnabledChanged();
    refresh();
}

QString GuideController::placeholder() const
{
    return m_kind == GuideKind::alreadyDone ? QStringLiteral("What happened? (optional)")
                                            : QStringLiteral("Your instructions");
}

bool GuideController::applyEnabled() const
{
    return m_kind != GuideKind::freeText || !Text::isBlank(m_text);
}

QString GuideController::fieldID() const
{
    return QStringLiteral("guide-") + loopID() + QLatin1Char('-') +
           (m_stepID.isEmpty() ? QStringLiteral("loop") : m_stepID);
}

QStringList GuideController::roleLabels()
{
    QStringList labels;
    for (const Relationship::Role role : roleOrder())
        labels.append(capitalisedWord(toWord(role)));
    return labels;
}

void GuideController::rebuild()
{
    QList<JobRowsModel::Row> rows;
    if (const std::optional<Loop> job = loop()) {
        for (const LoopParty &party : job->activeParties())
            rows.append(
                {party.id,
                 {party.id, party.name, party.role ? capitalisedWord(toWord(*party.role)) : QStringLiteral("Role"),
                  party.confirmed}});
    }
    m_parties.update(rows);
    QString nudge;
    if (m_kind == GuideKind::wait) {
        const QDateTime at = BusinessDays::add(3, store()->clock().now(), zone());
        nudge = QStringLiteral("Nudge ") + Fmt::stamp(at, zone()) + QStringLiteral(" if there is no reply.");
    }
    if (nudge != m_nudgeLine) {
        m_nudgeLine = nudge;
        Q_EMIT nudgeLineChanged();
    }
}

void GuideController::itemAction(const QString &loopID, const QString &word)
{
    if (m_keyboardTarget && loopID == this->loopID() && word == QLatin1String("guide"))
        setShowing(true);
}

void GuideController::apply()
{
    const QPointer<GuideController> self(this);
    m_finish(fieldID(), false, [self] {
        if (self)
            self->commit();
    });
}

void GuideController::commit()
{
    // The guard is read after dictation has committed its words: Return in a blank free-text
    // field must not stale the job's drafts with an empty instruction.
    if (!applyEnabled() || !actions())
        return;
    const GuideKind kind = m_kind;
    actions()->guide(loopID(), m_stepID.isEmpty() ? std::nullopt : std::optional<QString>(m_stepID), kind, m_text, true,
                     zone());
    if (kind == GuideKind::alreadyDone || kind == GuideKind::different || kind == GuideKind::freeText)
        reevaluate();
    setShowing(false);
    setText(QString());
}

void GuideController::setPartyRole(const QString &partyID, const QString &roleLabel)
{
    const std::optional<Relationship::Role> role = roleFromWord(roleLabel.toLower());
    if (!role || !actions())
        return;
    actions()->setPartyRole(loopID(), partyID, *role);
    reevaluate();
}

void GuideController::confirmParty(const QString &partyID)
{
    if (!actions())
        return;
    actions()->confirmParty(loopID(), partyID);
    reevaluate();
}

void GuideController::removeParty(const QString &partyID)
{
    if (!actions())
        return;
    actions()->removeParty(loopID(), partyID);
    reevaluate();
}

void GuideController::reevaluate()
{
    if (actions())
        actions()->queueReevaluation(loopID(), true);
}

} // namespace Corvick::Job
