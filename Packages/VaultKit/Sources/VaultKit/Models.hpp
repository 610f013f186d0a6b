// The plain records the notes-vault library passes between its parts and hands to the application.
#pragma once

#include "Foundation/Error.hpp"

#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <exception>
#include <optional>
#include <stdexcept>

namespace VaultKit {

// Which folders make up the vault and which files in them are indexed.
struct VaultConfig
{
    // Roots are stored standardised and with symbolic links resolved; the rest exactly as given.
    VaultConfig(const QStringList &roots, QStringList include, QStringList exclude, QSet<QString> rulesFolders);

    QStringList roots;
    QStringList include;
    QStringList exclude;
    QSet<QString> rulesFolders;
};

// One value of a note's front matter: a scalar text or a list of texts.
class FrontmatterValue
{
public:
    enum class Kind { String, List };

    static FrontmatterValue string(QString text);
    static FrontmatterValue list(QStringList items);

    [[nodiscard]] Kind kind() const { return m_kind; }
    [[nodiscard]] bool isString() const { return m_kind == Kind::String; }
    [[nodiscard]] const QString &text() const { return m_text; }
    [[nodiscard]] const QStringList &items() const { return m_items; }
    void append(const QString &item) { m_items.append(item); }

    // {"string":{"_0":text}} or {"list":{"_0":[texts]}}.
    [[nodiscard]] QJsonObject toJson() const;
    // Throws FrontmatterDecodeError for anything else.
    static FrontmatterValue fromJson(const QJsonValue &value);

    friend bool operator==(const FrontmatterValue &a, const FrontmatterValue &b);

private:
    Kind m_kind = Kind::String;
    QString m_text;
    QStringList m_items;
};

using Frontmatter = QMap<QString, FrontmatterValue>;

// A stored front matter that does not decode.
class FrontmatterDecodeError : public Foundation::Error
{
public:
    explicit FrontmatterDecodeError(const std::string &reason)
        : Foundation::Error(QString::fromStdString(reason))
    {
    }
};

// The JSON text the index stores for a whole front matter, and its reverse (throws FrontmatterDecodeError).
[[nodiscard]] QByteArray frontmatterJson(const Frontmatter &frontmatter);
[[nodiscard]] Frontmatter frontmatterFromJson(const QByteArray &json);

struct WikiLink
{
    QString target;
    std::optional<QString> heading;
    std::optional<QString> alias;

    friend bool operator==(const WikiLink &a, const WikiLink &b);
};

struct ParsedPassage
{
    std::optional<QString> heading;
    int level = 0;
    QString text;

    friend bool operator==(const ParsedPassage &a, const ParsedPassage &b);
};

struct ParsedNote
{
    QString title;
    Frontmatter frontmatter;
    QStringList tags;
    QStringList aliases;
    QList<WikiLink> links;
    QList<ParsedPassage> passages;
};

struct Note
{
    QString path;
    QString title;
    QStringList aliases;
    QStringList tags;
    Frontmatter frontmatter;
    bool isRules = false;
};

struct Passage
{
    qint64 id = 0;
    QString path;
    QString title;
    std::optional<QString> heading;
    int level = 0;
    QString text;
    QString snippet;
    double score = 0;
};

struct ReindexReport
{
    QStringList added;
    QStringList updated;
    QStringList unchanged;
    QStringList removed;
};

// A proposed append to one note, shown to the owner before anything is written.
struct VaultDiff
{
    QString path;
    QString originalHash;
    QString newContent;
    QString unifiedDiff;
};

// What an applied diff did. The note is written whenever apply returns; a reindex that failed
// afterwards is reported here rather than thrown, so the caller never mistakes a written note for
// an unwritten one.
struct AppliedDiff
{
    std::exception_ptr reindexError;
    [[nodiscard]] bool reindexed() const { return !reindexError; }
};

// Foundation's `message()` (through a base reference) and `what()` are the sentence: the
// database's message for the sqlite case, the kind's word otherwise; this class's own `message()`
// is the database's message alone (empty for the other kinds).
class VaultError : public Foundation::Error
{
public:
    enum class Kind {
        Sqlite,
        NoteNotFound,
        ChangedSinceProposed,
        OutsideVault,
        NotMarkdown,
        WatcherStartFailed,
        InvalidUTF8
    };

    explicit VaultError(Kind kind, QString message = {});
    // `damagedFile`: the database said its file is no database or is malformed.
    static VaultError sqlite(QString message, bool damagedFile = false)
    {
        VaultError error(Kind::Sqlite, std::move(message));
        error.m_damagedFile = damagedFile;
        return error;
    }

    [[nodiscard]] Kind kind() const noexcept { return m_kind; }
    // Whether the file itself is damaged (garbage, a cut or overwritten database), not just busy or
    // out of reach.
    [[nodiscard]] bool isDamagedFile() const noexcept { return m_damagedFile; }
    // The database's own message for the sqlite case; empty otherwise.
    [[nodiscard]] const QString &message() const noexcept { return m_message; }

private:
    Kind m_kind;
    QString m_message;
    bool m_damagedFile = false;
};

// A file-system failure met while walking or reading the vault (a missing root, an unreadable folder).
class VaultFileError : public Foundation::Error
{
public:
    VaultFileError(int code, const QString &path);
    [[nodiscard]] int code() const noexcept { return m_code; }
    [[nodiscard]] const QString &path() const noexcept { return m_path; }

private:
    int m_code;
    QString m_path;
};

// Lower-case hexadecimal SHA-256 of bytes: note hashes and proposal hashes.
[[nodiscard]] QString digest(const QByteArray &bytes);

} // namespace VaultKit
