#include "CorvickCore/Gateway/TextFloors.hpp"

#include <QRegularExpression>

#include <array>

namespace Corvick::TextFloors {

std::set<PolicyKit::HardFloor> found(const QString &subject, const QString &body)
{
    using PolicyKit::HardFloor;
    constexpr auto options = QRegularExpression::UseUnicodePropertiesOption;
    static const std::array<std::pair<QRegularExpression, HardFloor>, 3> patterns{{
        {QRegularExpression(QStringLiteral("\\$|\\b(payment|invoice|price|refund|dollars|estimate)\\b"), options),
         HardFloor::Money},
        {QRegularExpression(QStringLiteral("\\b(legal|lawsuit|attorney|eviction)\\b"), options), HardFloor::Legal},
        {QRegularExpression(QStringLiteral("\\b(lease|tenant notice|notice to vacate)\\b"), options),
         HardFloor::LeaseNotice},
    }};
    // toLower() is locale-free, so the same text gives the same floors on every machine.
    const QString text = (subject + QLatin1Char(' ') + body).normalized(QString::NormalizationForm_C).toLower();
    std::set<HardFloor> floors;
    for (const auto &[pattern, floor] : patterns)
        if (pattern.match(text).hasMatch())
            floors.insert(floor);
    return floors;
}

} // namespace Corvick::TextFloors
