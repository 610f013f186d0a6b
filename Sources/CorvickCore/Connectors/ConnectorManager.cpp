#include "CorvickCore/Connectors/ConnectorManager.hpp"
#include "Foundation/BoundedFile.hpp"

#include "CorvickCore/Support/Error.hpp"
#include "CorvickCore/Support/Foundation.hpp"

#include <QDir>

#include <algorithm>

namespace Corvick {

namespace {
[[noreturn]] void refuse(const char *message)
{
    throw CorvickError(QString::fromLatin1(message));
}

bool sortsBefore(const QString &a, const QString &b)
{
    return a.toUtf8() < b.toUtf8();
}

// The recipe file names of the folder ("x.json", exactly that extension), by UTF-8 bytes.
QStringList recipeFiles(const QString &folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return {};
    QStringList names;
    for (const QString &entry : dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.endsWith(QLatin1String(".json")))
            names.append(entry.chopped(5));
    }
    std::sort(names.begin(), names.end(), sortsBefore);
    return names;
}
} // namespace

QString ConnectorManager::folder() const
{
    return store_.home() + QStringLiteral("/connectors");
}

QString ConnectorManager::hash(const QByteArray &bytes)
{
    return Text::sha256Hex(bytes);
}

QByteArray ConnectorManager::data(const QString &name) const
{
    const bool control =
        std::any_of(name.begin(), name.end(), [](QChar c) { return c.category() == QChar::Other_Control; });
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name.contains(QLatin1String("..")) || control)
        refuse("Invalid connector name");
    const QString path = folder() + QLatin1Char('/') + name + QStringLiteral(".json");
    // A FIFO or a device under a recipe's name must neither hang the main thread nor be read
    // without end.
    return Foundation::BoundedFile::read(path, maxRecipeBytes, Foundation::BoundedFile::Links::follow);
}

QList<ConnectorInfo> ConnectorManager::list() const
{
    QList<ConnectorInfo> rows;
    const auto &states = store_.connectorStates();
    for (const QString &name : recipeFiles(folder())) {
        const QByteArray bytes = data(name);
        const auto report = ConnectorKit::RecipeValidator::validate(bytes);
        ConnectorInfo row;
        row.name = name;
        row.valid = report.isValid();
        row.errors = report.errors;
        const auto state = states.constFind(name);
        row.approved = state != states.constEnd() && state->approvedHash == hash(bytes);
        try {
            for (const auto &entry : ConnectorKit::RecipeValidator::decode(bytes).capabilities)
                row.capabilities.append(entry.first);
            std::sort(row.capabilities.begin(), row.capabilities.end(), sortsBefore);
        } catch (const std::exception &) {
            row.capabilities.clear();
        }
        row.enabled = row.approved && state->enabled;
        rows.append(row);
    }
    return rows;
}

ConnectorKit::ValidationReport ConnectorManager::validate(const QString &name) const
{
    return ConnectorKit::RecipeValidator::validate(data(name));
}

std::shared_ptr<ConnectorKit::RecipeRunner>
ConnectorManager::makeRunner(ConnectorKit::Recipe recipe, std::shared_ptr<ConnectorKit::Transport> transport,
                             std::shared_ptr<ConnectorKit::SecretProvider> secrets, QMap<QString, QString> variables)
{
    return std::make_shared<ConnectorKit::RecipeRunner>(std::move(recipe), std::move(transport), std::move(secrets),
                                                        std::move(variables), ConnectorKit::RetryPolicy{3, 0.5, 30},
                                                        std::make_shared<ConnectorKit::TaskSleeper>(),
                                                        std::make_shared<ConnectorKit::SilentLog>(), 4, 30, 120);
}

QCoro::Task<ConnectorManager::DryRunOutcome>
ConnectorManager::dryRun(QString name, std::shared_ptr<ConnectorKit::Transport> transport,
                         std::shared_ptr<ConnectorKit::SecretProvider> secrets, QMap<QString, QString> variables)
{
    if (store_.readOnly())
        refuse("Data folder is read-only");
    // One read: the bytes hashed are the bytes decoded and run.
    const QByteArray bytes = data(name);
    const QString digest = hash(bytes);
    auto runner =
        makeRunner(ConnectorKit::RecipeValidator::decode(bytes), std::move(transport), std::move(secrets), variables);
    ConnectorStateStore *store = &store_; // the store outlives the manager's calls
    const ConnectorKit::DryRunReport report = co_await ConnectorKit::DryRunner(runner).run();
    // The state is read after the dry run, so a change made meanwhile is replaced.
    ConnectorState state = store->connectorStates().value(name, ConnectorState{name, {}, {}, false, {}});
    const bool passed = report.errors.isEmpty() && !report.lines.isEmpty();
    state.id = name;
    state.dryRunHash = passed ? std::optional<QString>(digest) : std::nullopt;
    state.approvedHash.reset();
    state.enabled = false;
    state.variables = variables;
    store->connectorStates().insert(name, state);
    if (!store->save())
        refuse("Couldn't save dry run");
    co_return DryRunOutcome{report, digest};
}

void ConnectorManager::approveDryRun(const QString &name, const QString &digest)
{
    auto &states = store_.connectorStates();
    if (store_.readOnly() || !states.contains(name) || states.value(name).dryRunHash != digest)
        refuse("Run and review this recipe first");
    if (hash(data(name)) != digest)
        refuse("Run and review this recipe first");
    states[name].approvedHash = digest;
    if (!store_.save())
        refuse("Couldn't save approval");
}

void ConnectorManager::enable(const QString &name)
{
    auto &states = store_.connectorStates();
    if (store_.readOnly() || !states.contains(name))
        refuse("Approve a dry run of this recipe first");
    // One read for both checks: the bytes validated are the bytes whose hash was approved.
    const QByteArray bytes = data(name);
    if (states.value(name).approvedHash != hash(bytes) || !ConnectorKit::RecipeValidator::validate(bytes).isValid())
        refuse("Approve a dry run of this recipe first");
    states[name].enabled = true;
    if (!store_.save())
        refuse("Couldn't enable connector");
}

void ConnectorManager::disable(const QString &name)
{
    if (store_.readOnly())
        refuse("Data folder is read-only");
    auto &states = store_.connectorStates();
    if (states.contains(name))
        states[name].enabled = false;
    if (!store_.save())
        refuse("Couldn't disable connector");
}

RecipeSystemOfRecord ConnectorManager::provider(std::shared_ptr<ConnectorKit::Transport> transport,
                                                std::shared_ptr<ConnectorKit::SecretProvider> secrets) const
{
    RecipeSystemOfRecord::Runners runners;
    const auto &states = store_.connectorStates();
    for (const ConnectorInfo &row : list()) {
        if (!row.enabled)
            continue;
        // Read once more and run exactly the bytes whose hash is checked here: a file swapped
        // since the listing is not in service.
        const QByteArray bytes = data(row.name);
        const ConnectorState state = states.value(row.name);
        if (state.approvedHash != hash(bytes))
            continue;
        runners.append(makeRunner(ConnectorKit::RecipeValidator::decode(bytes), transport, secrets, state.variables));
    }
    return RecipeSystemOfRecord(SlotSource::systemOfRecord, runners);
}

} // namespace Corvick
