// The All jobs table's rows: the jobs of the store's all-jobs list for the query, sorted by the
// page's keys, ties kept in the list's order.
#pragma once

#include "Corvick/UI/AllJobs/AllJobsModel.hpp"
#include "Corvick/UI/Tables/MultiKeySortProxy.hpp"

#include <QtQml/qqmlregistration.h>

namespace Corvick::AllJobs {

class AllJobsProxyModel : public Tables::MultiKeySortProxy
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the All jobs view-model")

public:
    explicit AllJobsProxyModel(AllJobsModel &source, QObject *parent = nullptr);

protected:
    [[nodiscard]] int compareRows(int column, int leftSourceRow, int rightSourceRow) const override;

private:
    AllJobsModel &m_source;
};

} // namespace Corvick::AllJobs
