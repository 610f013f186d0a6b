// The launch decision and the demo window arguments.
#include "Corvick/App/LaunchPlan.hpp"

#include <cmath>

namespace Corvick {

LaunchPlan planLaunch(const LaunchState &state, const QStringList &arguments)
{
    LaunchPlan plan;
    if (state.demo) {
        plan.pauseStore = true;
    } else {
        plan.installHook = true;
        plan.startEngine = state.setupCompleted;
    }
    // Setup that still needs finishing always shows the window, and so does a held folder: the
    // window is all there is of it.
    plan.showWindow = state.needsSetup || state.held || !arguments.contains(QStringLiteral("--background"));
    plan.tray = !state.held;
    return plan;
}

std::optional<QSizeF> demoSize(const QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--demo-size"));
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    QList<double> numbers;
    for (const QString &piece : arguments.at(at + 1).split(QLatin1Char('x'), Qt::SkipEmptyParts)) {
        bool ok = false;
        const double value = piece.toDouble(&ok);
        if (ok)
            numbers.append(value);
    }
    if (numbers.size() != 2)
        return std::nullopt;
    for (double value : numbers)
        if (!std::isfinite(value) || value <= 0)
            return std::nullopt;
    return QSizeF(numbers[0], numbers[1]);
}

std::optional<bool> demoDark(const QStringList &arguments)
{
    const qsizetype at = arguments.indexOf(QStringLiteral("--demo-appearance"));
    if (at < 0 || at + 1 >= arguments.size())
        return std::nullopt;
    return arguments.at(at + 1) == QLatin1String("dark");
}

} // namespace Corvick
