// Private files a tool run hands to its child (a system prompt, a schema, an output file).
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace Corvick {

// Each file is created new with mode 0600, never over an existing file, and removed on every way
// out of the run. While the run lives its file stays locked (flock), so after a kill that nothing
// can catch the next opening of the data folder can tell a file left behind from a live one.
class RunFiles
{
public:
    RunFiles() = default;
    RunFiles(const RunFiles &) = delete;
    RunFiles &operator=(const RunFiles &) = delete;
    ~RunFiles();
    // Throws CorvickError "Couldn't write <path>: <reason>." when the file cannot be made whole.
    void create(const QString &path, const QByteArray &bytes);

    // Removes the run files of every run of this process. Safe inside a signal handler.
    static void removeAll() noexcept;
    // Removes the files in `folder` whose names match one of `patterns` and that no live run holds.
    static void sweep(const QString &folder, const QStringList &patterns);

private:
    struct File
    {
        QString path;
        int fd = -1;
        int slot = -1;
    };
    QList<File> m_files;
};

} // namespace Corvick
