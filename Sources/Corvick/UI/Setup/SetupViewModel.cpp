// The setup flow: progress, the rail, the footer, the error area and the step's checks.
#include "Corvick/UI/Setup/SetupViewModel.hpp"

#include "CorvickCore/Setup/SetupChecks.hpp"
#include "CorvickCore/Setup/SetupText.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Vault/VaultSetup.hpp"

#include <QDir>
#include <QPointer>

#include <algorithm>
#include <functional>

namespace Corvick::Setup {

namespace {

qsizetype indexOf(SetupStep step)
{
    return SetupText::steps().indexOf(step);
}

} // namespace

SetupViewModel::SetupViewModel(Store &store, Services services, std::optional<SetupStep> demoStep, QObject *parent)
    : QObject(parent)
    , m_store(store)
    , m_services(std::move(services))
    , m_demoStep(demoStep)
    , m_sources(store, demoStep.has_value())
    , m_access(new AccessViewModel(*this))
    , m_accounts(new AccountsViewModel(*this))
    , m_notes(new NotesViewModel(*this))
    , m_agents(new AgentsViewModel(*this))
    , m_notifications(new NotificationsViewModel(*this))
    , m_ready(new ReadyViewModel(*this))
{
    if (m_services.home.isEmpty())
        m_services.home = QDir::homePath();
    if (m_services.obsidianConfig.isEmpty())
        m_services.obsidianConfig = VaultSetup::obsidianConfigURL();
    m_reprobe.setInterval(m_services.reprobeMs);
    connect(&m_reprobe, &QTimer::timeout, this, &SetupViewModel::refresh);
    connect(&m_store, &Store::setupCompletedAtChanged, this, &SetupViewModel::publish);
}

SetupViewModel::~SetupViewModel() = default;

void SetupViewModel::publish()
{
    // One read of config.json per change, not one per row.
    m_sources.readConfig();
    // The pages' lists first: `changed` moves the screen to a new step, and the page it builds then
    // must read lists already current. A list replaced right after would rebuild the page's cards
    // inside its first layout pass, and Qt's grid layout then reaches a card the rebuild deleted.
    for (SetupPage *page :
         std::initializer_list<SetupPage *>{m_access, m_accounts, m_notes, m_agents, m_notifications, m_ready})
        page->publish();
    Q_EMIT changed();
    QVariantList rail = computeRail();
    if (!m_rail || *m_rail != rail) {
        m_rail = std::move(rail);
        Q_EMIT railChanged();
    }
}

// ---- derived state --------------------------------------------------------------------------

QString SetupViewModel::stepCounter() const
{
    return QStringLiteral("Step ") + QString::number(indexOf(m_step) + 1) + QStringLiteral(" of ") +
           QString::number(SetupText::steps().size());
}

QString SetupViewModel::stepTitle() const
{
    return SetupText::title(m_step);
}

SourceSetupStatus SetupViewModel::status(const QString &source) const
{
    return m_sources.status(source, m_step);
}

QString SetupViewModel::welcomeLine() const
{
    if (!m_sources.databasesHere())
        return QStringLiteral("Corvick reads your phone line's texts and calls, Slack and Basecamp, and puts agents on "
                              "the work. Setup takes about three minutes.");
    // Only what this computer holds is promised: a Messages database alone is no email or calendar.
    const auto here = [this](const char *source) { return databaseHere(source); };
    QStringList read{QStringLiteral("texts"), QStringLiteral("calls"), QStringLiteral("Slack"),
                     QStringLiteral("Basecamp")};
    if (here("mail"))
        read.append(QStringLiteral("email"));
    if (here("calendar"))
        read.append(QStringLiteral("calendar"));
    const QString last = read.takeLast();
    return QStringLiteral("Corvick reads your ") + read.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last +
           QStringLiteral(" on this computer and puts agents on the work. Setup takes about three minutes.");
}

QString SetupViewModel::accountsLine() const
{
    if (m_sources.databasesHere() && databaseHere("mail"))
        return QStringLiteral("Connect your inboxes, Slack and Basecamp.");
    return QStringLiteral("Connect your phone line, Slack and Basecamp.");
}

QString SetupViewModel::databasesLine() const
{
    if (!m_sources.databasesHere())
        return QStringLiteral("Messages, Calendar, Contacts and Mail aren't on this computer, so there is nothing to "
                              "read here.");
    QStringList read;
    for (const auto &[source, word] : {std::pair{"imessage", "texts"}, std::pair{"calendar", "calendar"},
                                       std::pair{"contacts", "contacts"}, std::pair{"mail", "email"}}) {
        if (databaseHere(source))
            read.append(QLatin1String(word));
    }
    if (read.isEmpty())
        read = {QStringLiteral("texts"), QStringLiteral("calendar"), QStringLiteral("contacts"),
                QStringLiteral("email")};
    const QString last = read.takeLast();
    const QString listed = read.isEmpty() ? last : read.join(QStringLiteral(", ")) + QStringLiteral(" and ") + last;
    return QStringLiteral("Lets Corvick read your ") + listed + QStringLiteral(" on this computer.");
}

bool SetupViewModel::databaseHere(const char *source) const
{
    const QMap<QString, SourceSetupStatus> &statuses = m_sources.statuses();
    return statuses.isEmpty() ||
           statuses.value(QLatin1String(source), SourceSetupStatus::notSetUp) != SourceSetupStatus::notSetUp;
}

bool SetupViewModel::completed(SetupStep step) const
{
    QList<SourceSetupStatus> access;
    for (const QString &key : SetupSources::probed())
        access.append(m_sources.statuses().value(key, SourceSetupStatus::notSetUp));
    return SetupChecks::stepCompleted(step, m_visited, access, !m_agents->found().isEmpty(), m_notifications->on(),
                                      !m_notes->vaultOn().isEmpty(), accountsConnected());
}

bool SetupViewModel::accountsConnected() const
{
    // The phone line's key passed its check, a database switched on is readable, or a work app is in.
    const std::optional<WorkApps> &apps = m_sources.config().workApps;
    if (apps && (!apps->slack.isEmpty() || !apps->basecamp.isEmpty()))
        return true;
    const QStringList &sources = SetupSources::switched();
    return std::any_of(sources.cbegin(), sources.cend(), [this](const QString &source) {
        return m_sources.status(source, SetupStep::accounts) == SourceSetupStatus::ready;
    });
}

QVariantList SetupViewModel::computeRail() const
{
    QVariantList rows;
    for (const SetupStep step : SetupText::steps()) {
        const bool done = completed(step);
        const bool current = step == m_step;
        rows.append(QVariantMap{{QStringLiteral("title"), SetupText::title(step)},
                                {QStringLiteral("icon"), done      ? QStringLiteral("checkmark.circle.fill")
                                                         : current ? QStringLiteral("circle.inset.filled")
                                                                   : QStringLiteral("circle")},
                                {QStringLiteral("current"), current},
                                {QStringLiteral("done"), done}});
    }
    return rows;
}

bool SetupViewModel::showBack() const
{
    return indexOf(m_step) >= 1;
}

bool SetupViewModel::showBackToCorvick() const
{
    return m_store.setupCompletedAt().has_value() && !m_demoStep;
}

bool SetupViewModel::showSkip() const
{
    const qsizetype index = indexOf(m_step);
    return index >= 1 && index <= 5;
}

QString SetupViewModel::primaryLabel() const
{
    return SetupText::primaryLabel(m_step, m_store.setupCompletedAt().has_value());
}

// ---- lifecycle -------------------------------------------------------------------------------

void SetupViewModel::appear()
{
    m_step = m_demoStep ? *m_demoStep : m_store.setupStep().value_or(SetupStep::welcome);
    m_accounts->appear();
    refresh();
    m_agents->detectAgents();
    stepChanged();
    m_accounts->readSavedKey();
}

void SetupViewModel::stepChanged()
{
    m_reprobe.stop();
    const quint64 generation = ++m_generation;
    QCoro::connect(stepTask(generation), this, [] {});
    publish();
}

QCoro::Task<void> SetupViewModel::stepTask(quint64 generation)
{
    QPointer<SetupViewModel> self(this);
    // A std::function, not the lambda's own type, which has no linkage: the frame holds it.
    const std::function<bool()> current = [self, generation] { return self && self->m_generation == generation; };
    try {
        const SetupStep step = m_step;
        if (step == SetupStep::notifications || step == SetupStep::ready) {
            auto reading = m_notifications->updateNotifications();
            co_await std::move(reading);
            if (!current())
                co_return;
        }
        if ((step == SetupStep::notes || step == SetupStep::ready) && !m_notes->loaded())
            m_notes->load();
        if ((step == SetupStep::accounts || step == SetupStep::ready) && !m_demoStep && !m_sources.quoChecked() &&
            m_store.config().quo && m_services.secrets) {
            auto checking = m_accounts->checkSavedKey(current);
            co_await std::move(checking);
            if (!current())
                co_return;
        }
        if (step == SetupStep::access || step == SetupStep::accounts || step == SetupStep::ready) {
            refresh();
            m_reprobe.start();
        }
    } catch (const std::exception &error) {
        // Every check catches its own failures; this only keeps a surprise from vanishing.
        qWarning("setup step task: %s", error.what());
    }
}

void SetupViewModel::applicationActivated()
{
    if (m_access->openedPrivacy())
        refresh();
    if (m_step == SetupStep::notifications || m_step == SetupStep::ready)
        QCoro::connect(m_notifications->updateNotifications(), this, [] {});
}

// ---- footer ----------------------------------------------------------------------------------

void SetupViewModel::saveFailed()
{
    m_error = m_store.lastError().value_or(QStringLiteral("Setup couldn't be saved."));
    publish();
}

bool SetupViewModel::move(int by)
{
    const qsizetype target = indexOf(m_step) + by;
    Q_ASSERT(target >= 0 && target < SetupText::steps().size());
    if (target < 0 || target >= SetupText::steps().size())
        return false; // the footer never offers such a move
    const SetupStep next = SetupText::steps().at(target);
    if (!m_demoStep && !(m_services.setup && m_services.setup->setSetupStep(next))) {
        saveFailed();
        return false;
    }
    m_visited.insert(m_step);
    m_step = next;
    m_error.reset();
    m_errorDetail.reset();
    stepChanged();
    return true;
}

void SetupViewModel::primary()
{
    if (m_step == SetupStep::ready) {
        if (m_demoStep) {
            Q_EMIT finished();
            return;
        }
        if (!m_services.setup || !m_services.setup->completeSetup()) {
            saveFailed();
            return;
        }
        m_reprobe.stop();
        if (m_services.startEngine)
            m_services.startEngine();
        Q_EMIT finished();
        return;
    }
    if (m_step == SetupStep::notes && !m_notes->save())
        return;
    move(1);
}

void SetupViewModel::backToCorvick()
{
    if (m_demoStep)
        return;
    if (!m_services.setup || !m_services.setup->completeSetup()) {
        saveFailed();
        return;
    }
    m_reprobe.stop();
    Q_EMIT finished();
}

void SetupViewModel::showError(const QString &sentence, const QString &detail)
{
    m_error = sentence;
    m_errorDetail = detail;
    publish();
}

// ---- checks ----------------------------------------------------------------------------------

void SetupViewModel::refresh()
{
    m_sources.probe(m_services.paths, *m_services.probe, m_services.mailAccountCount);
    publish();
}

} // namespace Corvick::Setup
