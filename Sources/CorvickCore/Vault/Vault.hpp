// The vault connector: the application's one handle on an open notes vault, with its index, its
// watcher and the guarded write-back.
#pragma once

#include "CorvickCore/Domain/VaultSettings.hpp"

#include "VaultKit/VaultIndex.hpp"
#include "VaultKit/VaultWatcher.hpp"

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

namespace Corvick {

class VaultConnector
{
public:
    // Reads vault.json in `home` and opens vault-index.sqlite there over its folders; starts no
    // watcher. Throws the read error, the decoder's error or the index's error.
    explicit VaultConnector(const QString &home);
    ~VaultConnector();
    VaultConnector(const VaultConnector &) = delete;
    VaultConnector &operator=(const VaultConnector &) = delete;

    [[nodiscard]] const VaultSettings &settings() const { return m_settings; }
    [[nodiscard]] VaultKit::VaultIndex &index() const { return *m_index; }
    [[nodiscard]] bool watching() const { return m_watcher != nullptr; }

    // A full reindex, then the file watcher. Blocking: run it off the main thread.
    void start();
    // Stops and drops the watcher; the index stays open. Safe at any time.
    void stop();

    // Proposes appending `text` under the heading of approved memory in the note named by title,
    // alias or path. Refused when write-back is off.
    [[nodiscard]] VaultKit::VaultDiff proposeWriteBack(const QString &text, const QString &note);
    // Applies a diff the owner approved; the note's reindex outcome is in the result.
    VaultKit::AppliedDiff applyWriteBack(const VaultKit::VaultDiff &diff, bool approved);

    static constexpr auto memoryHeading = "Approved Corvick memory";

private:
    VaultSettings m_settings;
    std::shared_ptr<VaultKit::VaultIndex> m_index;
    std::unique_ptr<VaultKit::VaultWatcher> m_watcher;
};

} // namespace Corvick
