// The accounts page.
#include "Corvick/UI/Setup/AccountsViewModel.hpp"

#include "Corvick/UI/Setup/SetupViewModel.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Persistence/ConfigFile.hpp"
#include "CorvickCore/Platform/PhoneLine.hpp"
#include "CorvickCore/Platform/QuoKey.hpp"
#include "CorvickCore/Platform/SecretStore.hpp"
#include "CorvickCore/Setup/SetupChecks.hpp"
#include "CorvickCore/Setup/SetupText.hpp"
#include "CorvickCore/Store/Store.hpp"
#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QPointer>

#include <algorithm>

namespace Corvick::Setup {

namespace {

const QString kSettingsFailed = QStringLiteral("Settings couldn’t be saved. Your existing settings were kept.");
const QString kQuoFailed =
    QStringLiteral("Quo couldn’t be checked. Check the API key and your connection, then try again.");

bool hasControlCharacter(const QString &text)
{
    return std::any_of(text.cbegin(), text.cend(), [](QChar c) { return c.category() == QChar::Other_Control; });
}

} // namespace

void AccountsViewModel::publish()
{
    Q_EMIT changed();
    if (replace(m_rows, computeRows()))
        Q_EMIT accountRowsChanged();
}

QVariantList AccountsViewModel::computeRows() const
{
    const SetupSources &sources = m_flow.sources();
    QVariantList rows;
    for (const QString &source : SetupSources::switched()) {
        QVariantMap row = sources.statusCard(source, m_flow.currentStep());
        row.insert(QStringLiteral("on"), m_flow.demo() ? true : sources.sourceSwitch(source));
        row.insert(QStringLiteral("switchLabel"), QStringLiteral("Use ") + SetupText::name(source));
        // A line about Mail's data folder under "Not available on this computer" would promise it.
        row.insert(QStringLiteral("note"), source == QLatin1String("mail") && !sources.unavailable(source)
                                               ? QStringLiteral("Every account in Mail's data folder is read.")
                                               : QString());
        rows.append(row);
    }
    return rows;
}

void AccountsViewModel::setKey(const QString &key)
{
    if (key == m_key)
        return;
    m_key = key;
    m_quoKeyNote.clear();
    m_flow.publish();
}

bool AccountsViewModel::quoSaveEnabled() const
{
    return !m_checking && !Text::trimWhiteSpace(m_key).isEmpty();
}

QString AccountsViewModel::quoSaveLabel() const
{
    return m_checking ? QStringLiteral("Checking…") : QStringLiteral("Save");
}

QString AccountsViewModel::lineNames() const
{
    return m_flow.sources().lines().join(QStringLiteral(" · "));
}

bool AccountsViewModel::quoChecked() const
{
    return m_flow.sources().quoChecked();
}

void AccountsViewModel::appear()
{
    m_key.clear();
    m_savedKey = false;
}

QString AccountsViewModel::keyPlaceholder() const
{
    return m_savedKey ? QStringLiteral("Key saved; type to replace it") : QStringLiteral("Quo API key");
}

void AccountsViewModel::readSavedKey()
{
    const SetupViewModel::Services &services = m_flow.services();
    if (m_flow.demo() || !services.secrets)
        return;
    QCoro::connect(QuoKey::current(m_flow.store().filePath(ConfigFile::name), services.secrets), this,
                   [this](const std::optional<QString> &saved) {
                       m_savedKey = saved && !saved->isEmpty();
                       m_flow.publish();
                   });
}

QCoro::Task<void> AccountsViewModel::checkSavedKey(std::function<bool()> wanted)
{
    auto reading = QuoKey::current(m_flow.store().filePath(ConfigFile::name), m_flow.services().secrets);
    const std::optional<QString> saved = co_await std::move(reading);
    if (!wanted())
        co_return;
    if (saved && !saved->isEmpty()) {
        auto checking = checkQuo(*saved);
        co_await std::move(checking);
    }
}

void AccountsViewModel::setSourceEnabled(const QString &source, bool on)
{
    const std::optional<Source> switched = sourceFromWord(source);
    const Config::Switch field = switched ? Config::switchOf(*switched) : nullptr;
    if (m_flow.demo() || !field)
        return;
    try {
        updateConfig([&](Config &config) { config.*field = on; });
    } catch (const Error &error) {
        m_flow.showError(kSettingsFailed, error.message());
        return;
    }
    m_flow.clearErrorSentence();
    m_flow.refresh();
}

void AccountsViewModel::keyNotSaved(const QString &detail, const QString &note)
{
    m_quoKeyNote = note;
    m_flow.showError(kSettingsFailed, detail);
}

void AccountsViewModel::saveQuo()
{
    if (m_flow.demo()) {
        m_flow.sources().setQuoChecked(true);
        m_flow.publish();
        return;
    }
    const QString key = Text::trimWhiteSpace(m_key);
    if (key.isEmpty() || m_checking)
        return;
    m_quoKeyNote.clear();
    if (hasControlCharacter(key)) {
        const QString cause = QStringLiteral("The key holds a control character.");
        keyNotSaved(cause, cause);
        return;
    }
    if (!m_flow.services().secrets) {
        const QString cause = QStringLiteral("No secret store is available.");
        keyNotSaved(cause, cause);
        return;
    }
    QCoro::connect(checkAndKeep(key), this, [] {});
}

QCoro::Task<void> AccountsViewModel::checkAndKeep(QString key)
{
    QPointer<AccountsViewModel> self(this);
    const bool savedChecked = m_flow.sources().quoChecked();
    const QStringList savedLines = m_flow.sources().lines();
    // Asked of the line first: a key it refuses is never kept, and the saved one stays in use with
    // what its own check found.
    auto listing = listLines(key);
    const KeyCheck check = co_await std::move(listing);
    if (!self || check.skipped)
        co_return;
    if (check.refusal == PhoneLineRefusal::Reason::keyRefused) {
        m_flow.sources().setQuoChecked(savedChecked);
        m_flow.sources().setLines(savedLines);
        m_quoKeyNote = QStringLiteral("The phone line refused this key.");
        m_flow.publish();
        co_return;
    }
    const std::shared_ptr<SecretStore> secrets = m_flow.services().secrets;
    try {
        auto writing = secrets->write(QuoKey::account, key);
        co_await std::move(writing);
    } catch (const SecretStoreUnavailable &error) {
        if (self)
            keyNotSaved(error.message(), QStringLiteral("No keyring is running, so the key can't be kept safely."));
        co_return;
    } catch (const Error &error) {
        if (self)
            keyNotSaved(error.message(), error.message());
        co_return;
    }
    if (!self)
        co_return;
    m_savedKey = true;
    // An older key left in config.json would be moved over the new one on the next read.
    try {
        if (m_flow.store().config().quoApiKey)
            updateConfig([](Config &config) { config.quoApiKey.reset(); });
    } catch (const Error &error) {
        m_flow.showError(kSettingsFailed, error.message());
        co_return;
    }
    if (check.lines)
        keyAccepted();
    takeCheck(check);
}

void AccountsViewModel::updateConfig(const std::function<void(Config &)> &change)
{
    const std::shared_ptr<SourceActions> &sources = m_flow.services().sources;
    if (!sources)
        throw CorvickError(QStringLiteral("Settings are read only."));
    sources->updateConfig(change);
}

void AccountsViewModel::keyAccepted()
{
    // The line answered this key: what the last check said of an earlier key is over.
    if (const std::shared_ptr<SourceActions> &sources = m_flow.services().sources)
        sources->clearFailure(QStringLiteral("quo"));
}

QCoro::Task<void> AccountsViewModel::checkQuo(QString key)
{
    QPointer<AccountsViewModel> self(this);
    auto listing = listLines(std::move(key));
    const KeyCheck check = co_await std::move(listing);
    if (!self || check.skipped)
        co_return;
    if (check.refusal == PhoneLineRefusal::Reason::keyRefused) {
        m_quoKeyNote = QStringLiteral("The phone line refused the saved key. Type a new one to replace it.");
        m_flow.publish();
        co_return;
    }
    takeCheck(check);
}

void AccountsViewModel::takeCheck(const KeyCheck &check)
{
    if (check.lines) {
        m_flow.sources().setLines(*check.lines);
        m_flow.sources().setQuoChecked(true);
        m_flow.publish();
        return;
    }
    if (check.refusal) {
        // The account's credits: the key is right, the owner mends the account.
        m_quoKeyNote = check.failure;
        m_flow.publish();
        return;
    }
    m_flow.showError(kQuoFailed, check.failure);
}

QCoro::Task<AccountsViewModel::KeyCheck> AccountsViewModel::listLines(QString key)
{
    if (m_checking || !m_flow.services().quoLister)
        co_return KeyCheck::notRun();
    m_checking = true;
    SetupSources &sources = m_flow.sources();
    sources.setQuoChecked(false);
    sources.setLines({});
    m_flow.clearErrorSentence();
    m_flow.publish();
    QPointer<AccountsViewModel> self(this);
    auto listing = SetupChecks::quo(key, m_flow.services().quoLister);
    KeyCheck check;
    try {
        check.lines = co_await std::move(listing);
    } catch (const PhoneLineRefusal &refusal) {
        check.refusal = refusal.reason();
        check.failure = refusal.message();
    } catch (const Error &error) {
        check.failure = error.message();
    } catch (const std::exception &error) {
        check.failure = QString::fromUtf8(error.what());
    }
    if (!self)
        co_return KeyCheck::notRun();
    m_checking = false;
    m_flow.publish();
    co_return check;
}

} // namespace Corvick::Setup
