// The main window's screens: one value per screen, with the identifier of the job, person or
// project a page shows.
#pragma once

#include <QHash>
#include <QMetaType>
#include <QString>
#include <QStringView>

#include <optional>

namespace Corvick {

class AppRoute
{
    Q_GADGET
    Q_PROPERTY(Kind kind MEMBER kind)
    Q_PROPERTY(QString id MEMBER id)

public:
    // The position is part of the hash; keep the order.
    enum class Kind { today, chat, people, project, person, routines, learned, loops, loop, settings };
    Q_ENUM(Kind)

    Kind kind = Kind::today;
    /// @brief The project, person or job identifier of the three page routes; empty otherwise.
    QString id;

    [[nodiscard]] static AppRoute of(Kind kind) { return AppRoute{kind, {}}; }
    [[nodiscard]] static AppRoute loop(QString id) { return AppRoute{Kind::loop, std::move(id)}; }
    [[nodiscard]] static AppRoute person(QString id) { return AppRoute{Kind::person, std::move(id)}; }
    [[nodiscard]] static AppRoute project(QString id) { return AppRoute{Kind::project, std::move(id)}; }

    [[nodiscard]] static bool carriesId(Kind kind)
    {
        return kind == Kind::project || kind == Kind::person || kind == Kind::loop;
    }
    /// @brief The screen title of a route ("Today" without one).
    [[nodiscard]] static QString title(const std::optional<AppRoute> &route);
    /// @brief The route's word as QML sees it ("today", "loop", …).
    [[nodiscard]] static QString word(Kind kind);
    [[nodiscard]] static std::optional<Kind> kindFromWord(QStringView word);

    friend bool operator==(const AppRoute &a, const AppRoute &b)
    {
        return a.kind == b.kind && (!carriesId(a.kind) || a.id == b.id);
    }
};

[[nodiscard]] size_t qHash(const AppRoute &route, size_t seed = 0) noexcept;

} // namespace Corvick
