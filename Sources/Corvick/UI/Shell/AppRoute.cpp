// The screen titles and words of the main window's routes.
#include "Corvick/UI/Shell/AppRoute.hpp"

#include <array>

namespace Corvick {

namespace {

struct RouteRow
{
    AppRoute::Kind kind;
    const char *word;
    const char *title;
};

constexpr std::array<RouteRow, 10> routeTable{{
    {AppRoute::Kind::today, "today", "Today"},
    {AppRoute::Kind::chat, "chat", "Chat"},
    {AppRoute::Kind::people, "people", "People"},
    {AppRoute::Kind::project, "project", "Projects"},
    {AppRoute::Kind::person, "person", "People"},
    {AppRoute::Kind::routines, "routines", "Routines"},
    {AppRoute::Kind::learned, "learned", "What I learned"},
    {AppRoute::Kind::loops, "loops", "All jobs"},
    {AppRoute::Kind::loop, "loop", "Job"},
    {AppRoute::Kind::settings, "settings", "Settings"},
}};

const RouteRow &row(AppRoute::Kind kind)
{
    return routeTable[static_cast<size_t>(kind)];
}

} // namespace

QString AppRoute::title(const std::optional<AppRoute> &route)
{
    return QString::fromLatin1(row(route ? route->kind : Kind::today).title);
}

QString AppRoute::word(Kind kind)
{
    return QString::fromLatin1(row(kind).word);
}

std::optional<AppRoute::Kind> AppRoute::kindFromWord(QStringView word)
{
    for (const RouteRow &r : routeTable)
        if (word == QLatin1String(r.word))
            return r.kind;
    return std::nullopt;
}

size_t qHash(const AppRoute &route, size_t seed) noexcept
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, static_cast<uint>(route.kind));
    if (AppRoute::carriesId(route.kind))
        seed = combine(seed, route.id);
    return seed;
}

} // namespace Corvick
