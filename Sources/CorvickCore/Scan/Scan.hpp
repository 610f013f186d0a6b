// The history scan: reads past conversations through the scan sources into the ledger, hands
// them in batches to an extractor, and keeps what comes back as provisional observations for the
// owner to review. Its progress lives in the store's scan state, so an interrupted scan resumes.
#pragma once

#include "ConnectorKit/Runtime/Cancellation.hpp"
#include "CorvickCore/Domain/Config.hpp"
#include "CorvickCore/Domain/Context.hpp"
#include "CorvickCore/Domain/LedgerMessage.hpp"
#include "CorvickCore/Domain/Observation.hpp"
#include "CorvickCore/Process/ChildProcess.hpp"
#include "CorvickCore/Process/Runner.hpp"
#include "CorvickCore/Process/StoppableChild.hpp"
#include "CorvickCore/Scan/ScanSource.hpp"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <span>

namespace Corvick {

class Store;

// The observation initialiser: status provisional, confidence held to 0...1, and the identifier
// derived from what makes two observations the same fact (kind, name, project, place, role,
// request type, endpoints), so the same finding from two batches lands on one record.
[[nodiscard]] Observation makeObservation(Observation::Kind kind, const QString &name, const QStringList &endpoints,
                                          const std::optional<QString> &projectID,
                                          const std::optional<QString> &placeAddress,
                                          const std::optional<Relationship::Role> &role,
                                          const std::optional<RequestType> &requestType, const QString &text,
                                          const QList<EvidenceRef> &evidence, double confidence, const QString &source);

// Adds one observation to the store's list, or widens the evidence of the provisional one with
// the same identifier; leaves a reviewed one alone. Does not save; nothing on a read-only store.
void propose(Store &store, const Observation &observation);

// "Found 1 person and 2 projects. Review.": the provisional people and projects awaiting review.
[[nodiscard]] QString scanSummary(const Store &store);

// One batch of ledger messages as the scan hands it on: a view of messages it keeps (mostly the
// message index's own), in scan order. They stay valid until the extraction's task has ended.
using ScanBatch = std::span<const LedgerMessage *const>;

// What turns one batch of ledger messages into observations. A cancelled token stops the work;
// the extractor then throws ConnectorKit::Cancelled.
class ScanExtractor
{
public:
    virtual ~ScanExtractor() = default;
    virtual QCoro::Task<QList<Observation>> extract(ScanBatch messages, ProjectIndex projects,
                                                    ConnectorKit::CancelToken cancel) = 0;
};

class ScanJob
{
public:
    using Progress = std::function<void(const QString &line)>;

    // Runs or resumes the scan. Throws CorvickError on a read-only store or a failed checkpoint,
    // ConnectorKit::Cancelled when `cancel` fires (tested before every page and batch and after
    // every extraction), and the errors of the sources and the extractor unchanged.
    static QCoro::Task<void> run(Store &store, QList<std::shared_ptr<ScanSource>> sources,
                                 std::shared_ptr<ScanExtractor> extractor, int days, int batchSize,
                                 Progress progress = {}, ConnectorKit::CancelToken cancel = {});

    // Texts longer than this are cut before extraction, and the marker appended.
    static constexpr int messageTextLimit = 12000;
    static constexpr int chunkMessages = 80;
    static constexpr qsizetype chunkCharacters = 120000;
    static constexpr int observationTextLimit = 500;
};

// The extractor that asks the `claude` tool, with the scan model, one call per batch.
class ClaudeScanExtractor : public ScanExtractor
{
public:
    ClaudeScanExtractor(Config config, QString home, Runner runner = Runner(), QString userHome = Runner::homeFolder());

    QCoro::Task<QList<Observation>> extract(ScanBatch messages, ProjectIndex projects,
                                            ConnectorKit::CancelToken cancel) override;

    // The batch's answer as observations citing only the batch's messages. Throws Json::JsonError
    // when the bytes are not a JSON object or array; a document of another shape gives nothing.
    [[nodiscard]] static QList<Observation> decode(const QByteArray &data, ScanBatch messages);
    [[nodiscard]] static QList<Observation> decode(const QJsonObject &answer, ScanBatch messages);

    [[nodiscard]] static const QString &schema();
    [[nodiscard]] static QString systemPrompt(const ProjectIndex &projects);
    [[nodiscard]] static QString userPrompt(ScanBatch messages);

    Config config;
    QString home;

private:
    Runner m_runner;
    QString m_userHome;
};

} // namespace Corvick
