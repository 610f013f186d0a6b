// The table of hosted screens.
#include "Corvick/UI/Shell/ShellDestinations.hpp"

#include <QHash>

namespace Corvick::ShellDestinations {

namespace {

struct Table
{
    QHash<AppRoute::Kind, QUrl> screens;
    QHash<AppRoute::Kind, ModelFactory> models;
    QUrl setup;
    SetupFactory setupModel;
    QUrl palette;
};

Table &table()
{
    static Table instance;
    return instance;
}

} // namespace

void add(AppRoute::Kind kind, const QUrl &qml, ModelFactory model)
{
    table().screens.insert(kind, qml);
    if (model)
        table().models.insert(kind, std::move(model));
    else
        table().models.remove(kind);
}

QObject *makeModel(AppRoute::Kind kind, MainWindowModel &shell, const QString &routeId)
{
    const auto found = table().models.constFind(kind);
    return found == table().models.constEnd() ? nullptr : (*found)(shell, routeId);
}

void clear()
{
    table() = Table();
}

QUrl screen(AppRoute::Kind kind)
{
    return table().screens.value(kind);
}

void setSetupScreen(const QUrl &qml, SetupFactory model)
{
    table().setup = qml;
    table().setupModel = std::move(model);
}

QObject *makeSetupModel(MainWindowModel &shell, const QString &demoStep)
{
    return table().setupModel ? table().setupModel(shell, demoStep) : nullptr;
}

QUrl setupScreen()
{
    return table().setup;
}

void setPaletteScreen(const QUrl &qml)
{
    table().palette = qml;
}

QUrl paletteScreen()
{
    return table().palette;
}

} // namespace Corvick::ShellDestinations
