// The All jobs proxy.
#include "Corvick/UI/AllJobs/AllJobsProxyModel.hpp"

namespace Corvick::AllJobs {

AllJobsProxyModel::AllJobsProxyModel(AllJobsModel &source, QObject *parent)
    : MultiKeySortProxy(parent)
    , m_source(source)
{
    setSourceModel(&source);
}

int AllJobsProxyModel::compareRows(int column, int leftSourceRow, int rightSourceRow) const
{
    return m_source.compare(column, leftSourceRow, rightSourceRow);
}

} // namespace Corvick::AllJobs
