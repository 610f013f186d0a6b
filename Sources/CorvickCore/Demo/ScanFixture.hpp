// What a demo folder shows of the history scan, without reading the owner's apps or calling a
// model: four canned conversations about a garage door estimate at 22 Oak Ave, offered by a scan
// source named "Fixture", and a rule-based extractor giving the observations a model would.
#pragma once

#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Scan/Scan.hpp"

#include <QDateTime>
#include <QList>
#include <qcoro/qcorotask.h>

namespace Corvick {

class Store;

namespace ScanFixture {

// The vendor's estimate, the owner's forward of it, and the tenant's thanks by text and by e-mail
// under one first name; one entry each, an hour before `at`.
[[nodiscard]] QList<ThreadCtx> threads(const QDateTime &at);

// The ordinary scan run (two days, batches of 20, no progress lines) with the fixture source and
// extractor. Throws what the run throws.
QCoro::Task<void> install(Store &store);

} // namespace ScanFixture

// People by handle; with messages naming 22 Oak Ave the project, the place and, when an outbound
// one forwards an estimate, the owner's role, decision and the playbook. Never fails.
class FixtureScanExtractor : public ScanExtractor
{
public:
    QCoro::Task<QList<Observation>> extract(ScanBatch messages, ProjectIndex projects,
                                            ConnectorKit::CancelToken cancel) override;
    // The same rules, at once.
    [[nodiscard]] static QList<Observation> observations(ScanBatch messages);
};

} // namespace Corvick
