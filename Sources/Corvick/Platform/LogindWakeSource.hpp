// The wake from sleep on Linux: logind's PrepareForSleep(false) on the system bus.
#pragma once

#include "CorvickCore/Platform/WakeSource.hpp"

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

namespace Corvick {

class LogindWakeSource : public QObject, public WakeSource
{
    Q_OBJECT

public:
    explicit LogindWakeSource(QObject *parent = nullptr);
    // Without a system bus or logind (containers, CI) logs one line and returns false.
    bool watch(QObject *context, std::function<void()> onWake) override;

private Q_SLOTS:
    void prepareForSleep(bool sleeping);

private:
    struct Watcher
    {
        QPointer<QObject> context;
        std::function<void()> onWake;
    };
    QList<Watcher> m_watchers;
    bool m_connected = false;
};

} // namespace Corvick
