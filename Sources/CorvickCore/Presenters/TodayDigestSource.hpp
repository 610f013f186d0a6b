// Today's digest as the window takes it, once per change of the store, for every reader of it: the
// sidebar's and the tray's counts and the Today screen. On a large folder each reader building its
// own digest of the same change doubled the main thread's work of every change.
#pragma once

#include "CorvickCore/Presenters/TodayDigest.hpp"

#include <QDateTime>
#include <QObject>

namespace Corvick {

class TodayDigestSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // The digest of the last change taken, with Today's own arguments: the sources in use, the last
    // look at Today, the screen's section sizes and the system's time zone.
    [[nodiscard]] virtual const TodayDigest &digest() const = 0;
    // The clock's time the digest was taken at.
    [[nodiscard]] virtual QDateTime digestTime() const = 0;
    // Whether a newer digest is on its way: `changed` follows once it is taken.
    [[nodiscard]] virtual bool taking() const = 0;
    // Asks for the digest again, off the main thread; `changed` follows.
    virtual void takeSoon() = 0;

Q_SIGNALS:
    // After every take.
    void changed();
};

} // namespace Corvick
