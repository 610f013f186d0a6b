// The one path by which deep links reach the main window: notification clicks, links handed over
// by another launch, the tray's buttons and person links on a job page.
#pragma once

#include "CorvickCore/Domain/DeepLink.hpp"

#include <QObject>

#include <optional>

namespace Corvick {

class ShellActions;

class Router : public QObject
{
    Q_OBJECT

public:
    // Where the link came from. Only the owner's own clicks record the job as seen: a link from
    // outside the program opens the page but must not mark anything read.
    enum class Origin { owner, outside };

    explicit Router(QObject *parent = nullptr)
        : QObject(parent)
    {
    }

    [[nodiscard]] const std::optional<DeepLink> &pendingLink() const { return m_pending; }
    void setPendingLink(std::optional<DeepLink> link);

    // Publishes the link, has `actions` record an owner-opened job as seen and asks for the window.
    void open(std::optional<DeepLink> link, ShellActions &actions, Origin origin);
    // After the window applied `link`, on the next turn: clears it unless a newer one came.
    void clearLater(const DeepLink &link);

Q_SIGNALS:
    void pendingLinkChanged();
    void showRequested();

private:
    std::optional<DeepLink> m_pending;
};

} // namespace Corvick
