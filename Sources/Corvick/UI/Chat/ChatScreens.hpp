// Where the hosted chat screens find their view-models: the application puts the panel's model
// here once and the palette's for each time the palette opens.
#pragma once

#include "Corvick/UI/Chat/ChatPanelModel.hpp"
#include "Corvick/UI/Chat/CommandPaletteModel.hpp"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace Corvick::ChatUI {

class ChatScreens : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

    /// @brief The chat panel's model (the side chat and the chat screen share it).
    Q_PROPERTY(Corvick::ChatUI::ChatPanelModel *panel READ panel NOTIFY panelChanged)
    /// @brief The open palette's model; null while the palette is closed.
    Q_PROPERTY(Corvick::ChatUI::CommandPaletteModel *palette READ palette NOTIFY paletteChanged)

public:
    [[nodiscard]] static ChatScreens *instance();
    // The QML engine's singleton is the one instance, owned by C++.
    static ChatScreens *create(QQmlEngine *, QJSEngine *);

    [[nodiscard]] ChatPanelModel *panel() const { return m_panel; }
    void setPanel(ChatPanelModel *panel);
    [[nodiscard]] CommandPaletteModel *palette() const { return m_palette; }
    void setPalette(CommandPaletteModel *palette);

Q_SIGNALS:
    void panelChanged();
    void paletteChanged();

private:
    ChatScreens() = default;

    QPointer<ChatPanelModel> m_panel;
    QPointer<CommandPaletteModel> m_palette;
};

} // namespace Corvick::ChatUI
