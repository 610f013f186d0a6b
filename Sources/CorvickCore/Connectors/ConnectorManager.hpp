// The connector manager over the data folder's "connectors" folder (listing, validation, dry runs,
// approval by hash, enabling).
#pragma once

#include "CorvickCore/Connectors/RecipeSystemOfRecord.hpp"
#include "CorvickCore/Domain/ConnectorState.hpp"

#include "ConnectorKit/Runtime/RecipeRunner.hpp"
#include "ConnectorKit/Validation/DryRun.hpp"
#include "ConnectorKit/Validation/RecipeValidator.hpp"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>

namespace Corvick {

// What the connector manager needs of the store: the data folder, whether it may write, the
// connector states keyed by connector name, and a save of everything.
class ConnectorStateStore
{
public:
    virtual ~ConnectorStateStore() = default;
    [[nodiscard]] virtual QString home() const = 0;
    [[nodiscard]] virtual bool readOnly() const = 0;
    [[nodiscard]] virtual QMap<QString, ConnectorState> &connectorStates() = 0;
    // True when everything was written.
    virtual bool save() = 0;
};

// One row of the connector list: a recipe file with its validation and approval state.
struct ConnectorInfo
{
    QString name;
    QStringList capabilities;
    bool valid = false;
    QStringList errors;
    bool enabled = false;
    bool approved = false;
};

// The recipe files of the data folder's "connectors" folder. Every operation reads the files and
// the store afresh; a recipe is in service only while the SHA-256 of its bytes equals the hash
// the owner approved after a clean dry run and the owner has enabled it. Main thread only.
class ConnectorManager
{
public:
    explicit ConnectorManager(ConnectorStateStore &store)
        : store_(store)
    {
    }

    // Recipe files larger than this are refused (a recipe is a few kilobytes).
    static constexpr qint64 maxRecipeBytes = 1024 * 1024;

    QList<ConnectorInfo> list() const;
    ConnectorKit::ValidationReport validate(const QString &name) const;
    struct DryRunOutcome
    {
        ConnectorKit::DryRunReport report;
        QString hash;
    };
    QCoro::Task<DryRunOutcome> dryRun(QString name, std::shared_ptr<ConnectorKit::Transport> transport,
                                      std::shared_ptr<ConnectorKit::SecretProvider> secrets,
                                      QMap<QString, QString> variables);
    void approveDryRun(const QString &name, const QString &hash);
    void enable(const QString &name);
    void disable(const QString &name);
    RecipeSystemOfRecord provider(std::shared_ptr<ConnectorKit::Transport> transport,
                                  std::shared_ptr<ConnectorKit::SecretProvider> secrets) const;

    // The bytes of the recipe file `name`: names with "/", "..", control characters or nothing
    // at all are refused, and only a regular file of at most maxRecipeBytes is read.
    QByteArray data(const QString &name) const;
    // The SHA-256 of the bytes as 64 lower-case hex digits.
    static QString hash(const QByteArray &bytes);

private:
    [[nodiscard]] QString folder() const;
    static std::shared_ptr<ConnectorKit::RecipeRunner> makeRunner(ConnectorKit::Recipe recipe,
                                                                  std::shared_ptr<ConnectorKit::Transport> transport,
                                                                  std::shared_ptr<ConnectorKit::SecretProvider> secrets,
                                                                  QMap<QString, QString> variables);
    ConnectorStateStore &store_;
};

} // namespace Corvick
