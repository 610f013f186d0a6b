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
    Q_EMIT itemAction(loopID, word);
}

} // namespace Corvick
