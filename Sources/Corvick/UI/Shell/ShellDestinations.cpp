// The table of hosted screens.
#include "Corvick/UI/Shell/ShellDestinations.hpp"

#include <QHash>

namespace Corvick::ShellDestinations {

namespace {

struct Table
{
    QHash<AppRoute::Kind, QUrl> screens;
    QUrl setup;
    QUrl palette;
};

Table &table()
{
    static Table instance;
    return instance;
}

} // namespace

void add(AppRoute::Kind kind, const QUrl &qml)
{
    table().screens.insert(kind, qml);
}

QUrl screen(AppRoute::Kind kind)
{
    return table().screens.value(kind);
}

void setSetupScreen(const QUrl &qml)
{
    table().setup = qml;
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
