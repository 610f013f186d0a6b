// The hand-off between launches: a running instance listens on a local socket named after its
// data folder; a later launch sends it one JSON line (its arguments and activation token) and
// exits, so links and "open again" reach the one window.
#pragma once

#include "Corvick/App/HandOffLine.hpp"

#include <QLocalServer>
#include <QObject>

namespace Corvick {

namespace HandOff {

// The socket path for a data folder, named by a hash of the folder's canonical path (so a link to
// the folder names the same socket): in XDG_RUNTIME_DIR, else in "corvick-<uid>" in the temporary
// folder, made the user's own and private (0700). Empty when that folder is not the user's own
// (another user's, or a link): then there is no hand-off.
[[nodiscard]] QString socketPath(const QString &dataFolder);
// Hands the request to a running instance; true when it took it. A socket served by another user
// is left at once, before anything is written to it.
[[nodiscard]] bool send(const QString &path, const HandOffRequest &request);

} // namespace HandOff

class HandOffServer : public QObject
{
    Q_OBJECT

public:
    // `access` is the socket's access option: the user only, except in tests.
    explicit HandOffServer(QLocalServer::SocketOptions access = QLocalServer::UserAccessOption,
                           QObject *parent = nullptr);
    ~HandOffServer() override;
    // Listens at `path`, replacing a stale socket (the caller holds the data folder's lock). A stop
    // signal that ends the process at once (Ctrl+C) removes the socket too.
    bool listen(const QString &path);

Q_SIGNALS:
    void received(const HandOffRequest &request);

private:
    void accept();

    QLocalServer m_server;
};

} // namespace Corvick
