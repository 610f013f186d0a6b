// The main window's side chat: shown or not on each route, its width kept in the settings,
// and the resize handle's drag bounded by the window.
#include "Corvick/UI/Shell/MainWindowModel.hpp"

#include <QSettings>

#include <algorithm>
#include <cmath>

namespace Corvick {

namespace {

const QString chatOpenKey = QStringLiteral("chatPanelOpen");
const QString chatWidthKey = QStringLiteral("chatPanelWidth");
constexpr double defaultChatWidth = 380;

// A stored width that is no finite positive number is junk: the default stands.
double readWidth(QSettings *settings)
{
    if (!settings)
        return defaultChatWidth;
    bool ok = false;
    const double value = settings->value(chatWidthKey).toDouble(&ok);
    return ok && std::isfinite(value) && value > 0 ? value : defaultChatWidth;
}

bool readOpen(QSettings *settings)
{
    if (!settings)
        return false;
    const QVariant value = settings->value(chatOpenKey);
    const QString text = value.toString();
    return value.typeId() == QMetaType::Bool ? value.toBool() : text == QLatin1String("true");
}

} // namespace

void MainWindowModel::readChatPanel()
{
    m_chatOpen = readOpen(m_options.settings);
    m_chatWidth = readWidth(m_options.settings);
}

bool MainWindowModel::sideChatShown() const
{
    if (m_route && m_route->kind == AppRoute::Kind::chat)
        return false;
    if (m_route && m_route->kind == AppRoute::Kind::loop)
        return m_jobChatOpen;
    return m_chatOpen;
}

void MainWindowModel::setChatOpen(bool open)
{
    if (open == m_chatOpen)
        return;
    m_chatOpen = open;
    if (m_options.settings)
        m_options.settings->setValue(chatOpenKey, open);
    Q_EMIT chatChanged();
}

void MainWindowModel::setJobChatOpen(bool open)
{
    if (open == m_jobChatOpen)
        return;
    m_jobChatOpen = open;
    Q_EMIT chatChanged();
}

void MainWindowModel::setChatWidth(double width)
{
    if (!std::isfinite(width) || width <= 0 || width == m_chatWidth)
        return;
    m_chatWidth = width;
    if (m_options.settings)
        m_options.settings->setValue(chatWidthKey, width);
    Q_EMIT chatChanged();
}

double MainWindowModel::chatWidthBound(std::optional<double> windowWidth, std::optional<double> screenWidth)
{
    if (windowWidth)
        return std::max(0.6 * *windowWidth, 300.0);
    if (screenWidth)
        return std::max(0.6 * *screenWidth, 300.0);
    return 864;
}

namespace {

std::optional<double> given(double width)
{
    return width > 0 && std::isfinite(width) ? std::optional(width) : std::nullopt;
}

} // namespace

double MainWindowModel::shownChatWidth(double windowWidth, double screenWidth) const
{
    const double wanted = m_chatLiveWidth.value_or(m_chatWidth);
    return std::max(std::min(wanted, chatWidthBound(given(windowWidth), given(screenWidth))), 300.0);
}

void MainWindowModel::resizeMoved(double translationX, double windowWidth, double screenWidth)
{
    if (!m_dragStart)
        m_dragStart = m_chatWidth;
    const double bound = chatWidthBound(given(windowWidth), given(screenWidth));
    // Dragging to the left widens the panel.
    m_chatLiveWidth = std::max(std::min(*m_dragStart - translationX, bound), 300.0);
    Q_EMIT chatChanged();
}

void MainWindowModel::resizeEnded()
{
    if (m_chatLiveWidth)
        setChatWidth(*m_chatLiveWidth);
    m_dragStart.reset();
    m_chatLiveWidth.reset();
    Q_EMIT chatChanged();
}

void MainWindowModel::resizeReset()
{
    setChatWidth(defaultChatWidth);
}

void MainWindowModel::toggleChat()
{
    if (m_route && m_route->kind == AppRoute::Kind::loop)
        setJobChatOpen(!m_jobChatOpen);
    else
        setChatOpen(!m_chatOpen);
}

} // namespace Corvick
