// The main window's command palette: shown, its text, and a chosen person or business.
#include "Corvick/UI/Shell/MainWindowModel.hpp"

namespace Corvick {

void MainWindowModel::setPalette(bool shown)
{
    if (shown == m_palette)
        return;
    m_palette = shown;
    // Every dismissal clears the start-dictation flag.
    if (!shown)
        m_paletteVoice = false;
    Q_EMIT paletteChanged();
}

void MainWindowModel::setPaletteText(const QString &text)
{
    if (text == m_paletteText)
        return;
    m_paletteText = text;
    Q_EMIT paletteChanged();
}

void MainWindowModel::openPalette(const QString &text)
{
    setPaletteText(text);
    setPalette(true);
}

void MainWindowModel::choosePalette(const PaletteChoice &choice)
{
    if (choice.kind == PaletteChoice::Kind::person)
        setRoute(AppRoute::person(choice.recordID));
    else if (choice.kind == PaletteChoice::Kind::project)
        setRoute(AppRoute::project(choice.recordID));
    setPalette(false);
    m_paletteVoice = false;
    Q_EMIT paletteChanged();
}

} // namespace Corvick
