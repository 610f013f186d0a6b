// The system-of-record provider built from the recipe connectors in service.
#pragma once

#include "CorvickCore/Context/ContextProvider.hpp"

#include "ConnectorKit/Runtime/RecipeRunner.hpp"

#include <QList>

#include <memory>

namespace Corvick {

class RecipeSystemOfRecord : public SystemOfRecordProvider
{
public:
    using Runners = QList<std::shared_ptr<ConnectorKit::RecipeRunner>>;
    RecipeSystemOfRecord(SlotSource source, Runners runners)
        : source_(source)
        , runners_(std::move(runners))
    {
    }

    [[nodiscard]] SlotSource source() const override { return source_; }
    [[nodiscard]] const Runners &runners() const { return runners_; }

    // Proposes the owner of the job's place as decision owner (confidence 0.4, to be confirmed)
    // when exactly one place and exactly one owner come back; nothing when ambiguous.
    QCoro::Task<ContextFrame> lookup(ResolverInput input, ContextFrame partial) override;
    QCoro::Task<QList<DecisionOwner>> owners(QString placeID) override;
    QCoro::Task<QList<Participant>> tenants(QString placeID) override;
    QCoro::Task<QStringList> openWorkOrders(QString placeID) override;
    QCoro::Task<QList<Participant>> vendor(QString name) override;

private:
    SlotSource source_;
    Runners runners_;
};

} // namespace Corvick
