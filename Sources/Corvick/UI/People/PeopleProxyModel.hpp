// The People table's shown rows: the directory rows the query matches, in directory order, or
// sorted by the header's keys (the first decides, the next break ties).
#pragma once

#include "Corvick/UI/People/PeopleTableModel.hpp"
#include "Corvick/UI/Tables/MultiKeySortProxy.hpp"

#include <QtQml/qqmlregistration.h>

namespace Corvick::People {

class PeopleProxyModel : public Tables::MultiKeySortProxy
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Owned by the People view-model")

public:
    explicit PeopleProxyModel(PeopleTableModel &source, QObject *parent = nullptr)
        : MultiKeySortProxy(parent)
        , m_source(source)
    {
        setSourceModel(&source);
    }

protected:
    [[nodiscard]] int compareRows(int column, int leftSourceRow, int rightSourceRow) const override
    {
        return m_source.compare(column, leftSourceRow, rightSourceRow);
    }

private:
    PeopleTableModel &m_source;
};

} // namespace Corvick::People
