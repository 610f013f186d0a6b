// The chat screens' models, reached from QML as one C++-owned singleton.
#include "Corvick/UI/Chat/ChatScreens.hpp"

#include <QQmlEngine>

namespace Corvick::ChatUI {

ChatScreens *ChatScreens::instance()
{
    static ChatScreens screens;
    return &screens;
}

ChatScreens *ChatScreens::create(QQmlEngine *, QJSEngine *)
{
    ChatScreens *screens = instance();
    QQmlEngine::setObjectOwnership(screens, QQmlEngine::CppOwnership);
    return screens;
}

void ChatScreens::setPanel(ChatPanelModel *panel)
{
    if (panel == m_panel)
        return;
    m_panel = panel;
    Q_EMIT panelChanged();
}

void ChatScreens::setPalette(CommandPaletteModel *palette)
{
    if (palette == m_palette)
        return;
    m_palette = palette;
    Q_EMIT paletteChanged();
}

} // namespace Corvick::ChatUI
