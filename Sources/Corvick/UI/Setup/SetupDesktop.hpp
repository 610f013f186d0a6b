// What the setup, the source card and Settings ask of the desktop: show a file or folder in the
// file manager, open one of our own files, open an https page, copy text, start the program again.
// The application implements it; tests record the calls.
#pragma once

#include <QString>
#include <QUrl>

namespace Corvick::Setup {

// Where the local sources' databases live (home + "/Library"), or the nearest folder above it that
// exists: what "Show in file manager" shows.
[[nodiscard]] QString sourcesFolder(const QString &home);

class SetupDesktop
{
public:
    virtual ~SetupDesktop() = default;
    // Shows `path` selected in the file manager, else opens its folder.
    virtual void reveal(const QString &path) = 0;
    // Opens one of the data folder's own files in its default application.
    virtual void openFile(const QString &path) = 0;
    // Opens an https page (or the Slack app page) in the browser; false when nothing took it.
    virtual bool openUrl(const QUrl &url) = 0;
    // Replaces the clipboard with plain text.
    virtual void copy(const QString &text) = 0;
    // Frees the data folder, starts a new copy of the program with the same arguments and quits.
    virtual void relaunch() = 0;
};

} // namespace Corvick::Setup
