// The party line.
#include "CorvickCore/Presenters/PartyLine.hpp"

#include <QStringList>

namespace Corvick::PartyLine {

QString text(const Loop &loop, const ProjectIndex &projects)
{
    Q_UNUSED(projects);
    const QList<LoopParty> parties = loop.activeParties();
    QStringList pieces;
    for (qsizetype i = 0; i < std::min<qsizetype>(parties.size(), 2); ++i) {
        const LoopParty &party = parties.at(i);
        pieces.append(party.role ? party.name + QStringLiteral(" \u00B7 ") + toWord(*party.role) : party.name);
    }
    if (parties.size() >= 3) {
        const LoopParty &third = parties.at(2);
        // The count is not pluralised, and only the third party's role is named.
        pieces.append(QLatin1Char('+') + QString::number(parties.size() - 2) + QLatin1Char(' ') +
                      (third.role ? toWord(*third.role) : QStringLiteral("party")));
    }
    return pieces.join(QStringLiteral(", "));
}

} // namespace Corvick::PartyLine
