// Handing a URL to the application the desktop opens it with (a Slack link, a Basecamp page).
#pragma once

#include <QUrl>

namespace Corvick {

class UrlOpener
{
public:
    virtual ~UrlOpener() = default;
    // True when the desktop took the URL. Callers pass only URLs they have checked.
    [[nodiscard]] virtual bool open(const QUrl &url) = 0;
};

// QDesktopServices::openUrl; without a GUI application nothing is opened.
class DesktopUrlOpener : public UrlOpener
{
public:
    [[nodiscard]] bool open(const QUrl &url) override;
};

} // namespace Corvick
