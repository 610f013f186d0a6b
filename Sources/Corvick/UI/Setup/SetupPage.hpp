// What every setup page's view-model shares: the flow it belongs to, and the lists it hands the
// screen, each sent again only when it changed, so that rows (and a field being typed in) are not
// rebuilt by every re-probe.
#pragma once

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <optional>

namespace Corvick::Setup {

class SetupViewModel;

class SetupPage : public QObject
{
    Q_OBJECT
    QML_ANONYMOUS

public:
    explicit SetupPage(SetupViewModel &flow);

    // Sends `changed` and the signal of each list whose content differs from what was sent.
    virtual void publish() = 0;

Q_SIGNALS:
    // The page's texts and flags.
    void changed();

protected:
    // Keeps `list` in `held`; true when it differs from what was held (or nothing was yet).
    static bool replace(std::optional<QVariantList> &held, QVariantList list);
    // A list the screen reads: empty until first published.
    [[nodiscard]] static QVariantList shown(const std::optional<QVariantList> &held)
    {
        return held.value_or(QVariantList());
    }

    SetupViewModel &m_flow;
};

} // namespace Corvick::Setup
