// The main window's back stack: the last 50 screens with the selections they had.
#pragma once

#include "Corvick/UI/Shell/AppRoute.hpp"

#include <QList>
#include <QString>

#include <optional>

namespace Corvick {

struct NavEntry
{
    std::optional<AppRoute> route;
    std::optional<QString> selected;
    std::optional<QString> peopleSelection;
    // The Today queue word ("urgent", "ready", "waiting", "coming"), none for every queue.
    std::optional<QString> todayFilter;

    friend bool operator==(const NavEntry &, const NavEntry &) = default;
};

class RouteHistory
{
public:
    static constexpr qsizetype capacity = 50;

    // An entry equal to the top is not pushed again; past the capacity the oldest goes.
    void push(const NavEntry &entry);
    [[nodiscard]] std::optional<NavEntry> pop();
    [[nodiscard]] const NavEntry *top() const { return m_stack.isEmpty() ? nullptr : &m_stack.last(); }
    [[nodiscard]] const QList<NavEntry> &stack() const { return m_stack; }
    void clear() { m_stack.clear(); }

private:
    QList<NavEntry> m_stack;
};

} // namespace Corvick
