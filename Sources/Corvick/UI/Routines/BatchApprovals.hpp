// The batch groups whose approval is under way. Owned by the main window, so a Routines page built
// again mid-approval shows the group running and refuses a second press; the gateway's claim stays
// the final guard against a double send.
#pragma once

#include <QObject>
#include <QSet>
#include <QString>

namespace Corvick::Routines {

class BatchApprovals : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // False, changing nothing, when the group is already approving.
    bool begin(const QString &groupID)
    {
        if (m_running.contains(groupID))
            return false;
        m_running.insert(groupID);
        Q_EMIT changed();
        return true;
    }
    void finish(const QString &groupID)
    {
        if (m_running.remove(groupID))
            Q_EMIT changed();
    }
    [[nodiscard]] bool running(const QString &groupID) const { return m_running.contains(groupID); }

Q_SIGNALS:
    void changed();

private:
    QSet<QString> m_running;
};

} // namespace Corvick::Routines
