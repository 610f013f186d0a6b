// The chat engine, the chat panel's model and the command palette's, wired to the main window:
// the window's context and routes, the engine's compose, and the settings.
#pragma once

#include "Corvick/UI/Chat/ChatPanelModel.hpp"
#include "Corvick/UI/Chat/CommandPaletteModel.hpp"
#include "CorvickCore/Chat/ChatEngine.hpp"

#include <QObject>
#include <QPointer>

#include <memory>

class QSettings;

namespace Corvick {

class ChatHost;
class MainWindowModel;
class Store;

namespace People {
class PeopleModel;
}

class ChatHosting : public QObject
{
    Q_OBJECT

public:
    // Registers the chat screen and the palette sheet with the shell; create it before the
    // window. `host` (the engine) starts agents for applied cards and must outlive this object;
    // `compose` is the engine's, for the palette's hand-offs. The window's people model gives the
    // chat and the palette their contact names and the owner's addresses; it outlives this object.
    ChatHosting(Store &store, ChatHost *host, ChatUI::CommandPaletteModel::Compose compose, MainWindowModel &window,
                People::PeopleModel &people, QSettings *settings, bool demoChatDrop, QObject *parent = nullptr);
    ~ChatHosting() override;

    [[nodiscard]] ChatEngine &chat() { return m_chat; }
    [[nodiscard]] ChatUI::ChatPanelModel &panel() { return m_panel; }
    [[nodiscard]] ChatUI::CommandPaletteModel *palette() const { return m_palette; }

private:
    void paletteChanged();

    Store &m_store;
    ChatUI::CommandPaletteModel::Compose m_compose;
    MainWindowModel &m_window;
    People::PeopleModel &m_people;
    ChatEngine m_chat;
    ChatUI::ChatPanelModel m_panel;
    QPointer<ChatUI::CommandPaletteModel> m_palette;
};

} // namespace Corvick
