// The system clipboard as copy-and-open uses it: replace its content with plain text and say
// whether it holds that text now.
#pragma once

#include <QString>

namespace Corvick {

class Clipboard
{
public:
    virtual ~Clipboard() = default;
    // Clears the clipboard and puts `text` on it; true when it reads back unchanged.
    [[nodiscard]] virtual bool setText(const QString &text) = 0;
};

// The desktop's clipboard through QClipboard. Without a GUI application (the command modes) there
// is no clipboard and nothing is stored.
class SystemClipboard : public Clipboard
{
public:
    [[nodiscard]] bool setText(const QString &text) override;
};

} // namespace Corvick
