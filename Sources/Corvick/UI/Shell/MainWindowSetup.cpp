// The main window's setup flow: shown on a new folder, run again from Settings or a source card,
// and left with Back, which puts the stored step back.
#include "Corvick/UI/Shell/MainWindowModel.hpp"

#include "Corvick/UI/Shell/ShellLog.hpp"
#include "CorvickCore/ScreenPorts/SetupActions.hpp"
#include "CorvickCore/Store/Store.hpp"

namespace Corvick {

void MainWindowModel::setShowSetup(bool shown)
{
    if (shown == m_showSetup)
        return;
    m_showSetup = shown;
    Q_EMIT setupChanged();
}

bool MainWindowModel::runSetup(const QString &step)
{
    const std::optional<SetupStep> before = m_store.setupStep();
    const SetupStep target = setupStepFromWord(step).value_or(SetupStep::welcome);
    if (!m_options.setup || !m_options.setup->setSetupStep(target))
        return false;
    // A second request while the rerun shows keeps the step from before the first.
    if (!m_showSetup)
        m_stepBeforeRerun = before;
    m_setupRerun = true;
    Q_EMIT setupChanged();
    setShowSetup(true);
    return true;
}

void MainWindowModel::setupFinished()
{
    setShowSetup(false);
}

void MainWindowModel::setupBack()
{
    if (!m_setupRerun)
        return;
    // Leaving the rerun must not leave "welcome" stored, or the next launch reopens setup.
    if (m_store.setupStep() != m_stepBeforeRerun && m_options.setup &&
        !m_options.setup->setSetupStep(m_stepBeforeRerun))
        qCWarning(shellLog) << "Setup step not restored:" << m_store.lastError().value_or(QString());
    setShowSetup(false);
}

} // namespace Corvick
