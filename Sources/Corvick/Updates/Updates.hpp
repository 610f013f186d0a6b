// The current update offer and its daily check, observed by the main window's update banner.
// Without a feed host configured at build time it never checks.
#pragma once

#include "CorvickCore/UpdateCheck/UpdateCheck.hpp"

#include <QObject>
#include <QTimer>

#include <memory>
#include <optional>

namespace Corvick {

class Updates : public QObject
{
    Q_OBJECT

public:
    struct Options
    {
        // The maker's host; empty: no checks (the default build).
        QString host;
        // The running version.
        QString version;
        UpdateCheck::SystemVersion system;
        std::shared_ptr<ConnectorKit::Transport> transport;
        double timeout = 15;
    };

    explicit Updates(Options options, QObject *parent = nullptr);
    ~Updates() override;

    // The program's holder: the build's host, version and libcurl options.
    static Updates &shared();
    // The options of the build: host from the CMake cache setting, the project version, the system.
    static Options buildOptions();

    [[nodiscard]] const std::optional<ReleaseInfo> &offer() const { return m_offer; }
    [[nodiscard]] bool started() const { return m_timer != nullptr; }

    // Checks now and then once a day; once per holder, and never without a host.
    void start();
    // One check; its result (a release or none) replaces the offer, a failure leaves it.
    void check();
    // The sample offer of the demo screen.
    void installDemo();

Q_SIGNALS:
    void offerChanged();

private:
    QCoro::Task<void> run();
    void setOffer(std::optional<ReleaseInfo> offer);

    Options m_options;
    std::optional<ReleaseInfo> m_offer;
    std::unique_ptr<QTimer> m_timer;
};

} // namespace Corvick
