// Forgetting what was triaged.
#include "CorvickCore/Triage/Retriage.hpp"

namespace Corvick {

qsizetype rewindCursorsForRetriage(Cursors &cursors, bool mailOnly)
{
    qsizetype forgotten = 0;
    if (mailOnly) {
        for (auto it = cursors.triaged.begin(); it != cursors.triaged.end();) {
            if (it.key().startsWith(u"mail:")) {
                it = cursors.triaged.erase(it);
                ++forgotten;
            } else {
                ++it;
            }
        }
    } else {
        forgotten = cursors.triaged.size();
        cursors.triaged.clear();
    }
    cursors.mailRowID.reset();
    if (!mailOnly) {
        cursors.imessageRowID = 0;
        cursors.quoMsgCursor.reset();
        cursors.quoCallCursor.reset();
        cursors.quoMsgSeen.reset();
        cursors.quoCallSeen.reset();
        cursors.activityVersions.reset();
        // A reset Messages cursor is a first read again.
        if (cursors.readOnce)
            cursors.readOnce->removeAll(QStringLiteral("imessage"));
    }
    return forgotten;
}

} // namespace Corvick
