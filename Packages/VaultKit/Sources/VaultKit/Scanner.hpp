// Decides which files of the vault are notes and finds them on disk.
#pragma once

#include "Foundation/FileSystem.hpp"
#include "VaultKit/Models.hpp"

#include <QHash>
#include <QList>
#include <QRegularExpression>

#include <optional>

namespace VaultKit {

struct ScannedFile
{
    QString url;      // the real path: standardised, then symbolic links resolved
    QString root;     // the claiming root as stored in the configuration
    QString relative; // the real path relative to the root, no leading or trailing "/"
    double mtime = 0;
    qint64 size = 0;
};

struct Location
{
    QString root;
    QString relative;
};

// Holds no memory of earlier calls: every question looks at the disk afresh.
class VaultScanner
{
public:
    explicit VaultScanner(VaultConfig config);

    [[nodiscard]] const VaultConfig &config() const { return m_config; }

    // The first root that holds both the lexical and the real path, with the lexical relative path.
    [[nodiscard]] std::optional<Location> location(const QString &path) const;
    // A note the configuration admits, or nothing for every reason of refusal.
    [[nodiscard]] std::optional<ScannedFile> file(const QString &path) const;
    // Every admitted note under all roots (a missing root throws VaultFileError) or at and under
    // `target` (a missing target yields nothing), ordered by real path.
    // With `unreadable`, a subfolder that cannot be listed is skipped and its error appended there;
    // without it, the error is thrown.
    [[nodiscard]] QList<ScannedFile> scan(const std::optional<QString> &target = std::nullopt,
                                          QList<VaultFileError> *unreadable = nullptr) const;

    // Whether one glob pattern matches the whole vault-relative path, ignoring case.
    [[nodiscard]] static bool matches(const QString &relative, const QString &pattern);
    [[nodiscard]] static QRegularExpression globExpression(const QString &pattern);

private:
    [[nodiscard]] bool anyMatches(const QList<QRegularExpression> &patterns, const QString &relative) const;
    [[nodiscard]] std::optional<Location> claim(const QString &lexical, const QString &real) const;
    // `file` once both paths are known; `known` is the real path's status when the caller has it.
    [[nodiscard]] std::optional<ScannedFile> admit(const QString &lexical, const QString &real,
                                                   const Foundation::FileSystem::Status *known) const;
    void walk(const QString &folder, QHash<QString, ScannedFile> &found, QList<VaultFileError> *unreadable) const;

    VaultConfig m_config;
    QList<QRegularExpression> m_include;
    QList<QRegularExpression> m_exclude;
};

} // namespace VaultKit
