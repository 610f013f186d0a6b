// The item-action notice's one object.
#include "Corvick/UI/Shell/ItemActions.hpp"

#include <QQmlEngine>

namespace Corvick {

ItemActions &ItemActions::shared()
{
    static ItemActions *instance = new ItemActions;
    return *instance;
}

ItemActions *ItemActions::create(QQmlEngine *, QJSEngine *)
{
    ItemActions *object = &shared();
    QQmlEngine::setObjectOwnership(object, QQmlEngine::CppOwnership);
    return object;
}

void ItemActions::post(const QString &loopID, const QString &word)
{
    // A newer notice replaces a waiting edit: the owner's last key is what he asked for.
    m_waitingEdit = word == u"edit" && m_cards == 0 ? std::optional(loopID) : std::nullopt;
    Q_EMIT itemAction(loopID, word);
}

bool ItemActions::takeWaitingEdit(const QString &loopID)
{
    if (m_waitingEdit != loopID)
        return false;
    m_waitingEdit.reset();
    return true;
}

} // namespace Corvick
