/*
 * Runs a recipe's capabilities once through the runner and turns each outcome into a report line.
 * The first place that listPlaces returns is carried forward: its address feeds findPlace and its
 * id feeds owners, tenants and openWorkOrders, so those four are skipped when no place came back.
 * vendors needs no place and runs regardless. Each call has its own try block, so a failure adds
 * an error entry and the later calls still go ahead.
 */
#include "ConnectorKit/Validation/DryRun.hpp"

#include "ConnectorKit/Validation/RecipeValidator.hpp"

namespace ConnectorKit {

namespace {
const QString arrow = QStringLiteral(" \u2192 ");

QString countLine(const QString &name, qsizetype count)
{
    return name + arrow + QString::number(count) + QStringLiteral(" items");
}

// Lists names in the order the runner gave them, as in "owners → Ann, Bob". An empty list takes
// the count form, "owners → 0 items", so the line does not end in a bare arrow.
QString namesLine(const QString &name, const QList<Party> &parties)
{
    if (parties.isEmpty())
        return countLine(name, 0);
    QStringList names;
    for (const Party &p : parties)
        names.append(p.name);
    return name + arrow + names.join(QStringLiteral(", "));
}

bool declares(const Recipe &recipe, const char *name)
{
    return recipe.capabilities.count(QLatin1String(name)) > 0;
}

void failed(DryRunReport &report, const QString &name, const std::exception &error)
{
    report.errors.append(name + QStringLiteral(": ") + errorText(error));
}
} // namespace

QString DryRunReport::summary() const
{
    // Works on a copy, so the report stays as it was and can be summarised again. An empty report
    // gives an empty text.
    QStringList out = lines;
    for (const QString &r : unverifiedRequests)
        out.append(QStringLiteral("Unverified: ") + r);
    for (const QString &e : errors)
        out.append(QStringLiteral("Error: ") + e);
    for (const QString &m : unverifiedMappings)
        out.append(QStringLiteral("Unverified: ") + m);
    return out.join(QLatin1Char('\n'));
}

QCoro::Task<DryRunReport> DryRunner::run()
{
    // Keeps the runner alive for the whole run, whoever else lets go of it.
    const std::shared_ptr<RecipeRunner> runner = runner_;
    // From here on the code goes through the local `runner`, so nothing after a co_await reads the
    // DryRunner itself.
    const Recipe &recipe = runner->recipe();
    DryRunReport report;
    report.unverifiedMappings = RecipeValidator::unverifiedMappingLines(recipe);
    report.unverifiedRequests = RecipeValidator::unverifiedRequestLines(recipe);

    // Stays empty when listPlaces is undeclared, throws or finds nothing. The calls that need a
    // place are then left out without error entries of their own.
    std::optional<Place> first;
    if (declares(recipe, "listPlaces")) {
        try {
            const auto places = co_await runner->listPlaces();
            QString line = countLine(QStringLiteral("listPlaces"), places.items.size());
            if (!places.items.isEmpty()) {
                first = places.items.first();
                const auto &a = first->address;
                // A place with neither text adds nothing, and the line ends after the count.
                if (a.line1 || a.full)
                    line += QStringLiteral("; first: ") + (a.line1 ? *a.line1 : *a.full);
            }
            report.lines.append(line);
        } catch (const std::exception &error) {
            failed(report, QStringLiteral("listPlaces"), error);
        }
    }
    if (first) {
        const auto &a = first->address;
        // Prefers line1 as the report line does; with neither text the search address is a null
        // string.
        const QString address = a.line1 ? *a.line1 : a.full.value_or(QString());
        try {
            const auto found = co_await runner->findPlace(address);
            report.lines.append(countLine(QStringLiteral("findPlace"), found.items.size()));
        } catch (const std::exception &error) {
            failed(report, QStringLiteral("findPlace"), error);
        }
        if (declares(recipe, "owners")) {
            try {
                // The append runs only once the awaited call has returned, so a call that throws
                // leaves an error and no line.
                report.lines.append(namesLine(QStringLiteral("owners"), (co_await runner->owners(first->id)).items));
            } catch (const std::exception &error) {
                failed(report, QStringLiteral("owners"), error);
            }
        }
        if (declares(recipe, "tenants")) {
            try {
                report.lines.append(namesLine(QStringLiteral("tenants"), (co_await runner->tenants(first->id)).items));
            } catch (const std::exception &error) {
                failed(report, QStringLiteral("tenants"), error);
            }
        }
        if (declares(recipe, "openWorkOrders")) {
            try {
                const auto orders = co_await runner->openWorkOrders(first->id);
                report.lines.append(countLine(QStringLiteral("openWorkOrders"), orders.items.size()));
            } catch (const std::exception &error) {
                failed(report, QStringLiteral("openWorkOrders"), error);
            }
        }
    }
    if (declares(recipe, "vendors")) {
        try {
            report.lines.append(countLine(QStringLiteral("vendors"), (co_await runner->vendors()).items.size()));
        } catch (const std::exception &error) {
            failed(report, QStringLiteral("vendors"), error);
        }
    }
    co_return report;
}

} // namespace ConnectorKit
