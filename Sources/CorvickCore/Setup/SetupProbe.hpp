// What setup learns about the local sources' files: one file probed, one folder listed, behind a
// small contract so the checks run against any folder tree.
#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include <optional>

namespace Corvick {

// The readiness of one source; the words are the labels the screens show ("Can't be read" for a
// file that is there but refused: this desktop has no single permission to grant).
enum class SourceSetupStatus { ready, needsFullDiskAccess, notSetUp, off, needsReconnect };

[[nodiscard]] QString toWord(SourceSetupStatus status);
[[nodiscard]] std::optional<SourceSetupStatus> sourceSetupStatusFromWord(QStringView word);

// One file probed.
enum class SetupRead { ready, denied, missing };

// One folder listed.
struct SetupListing
{
    enum class Kind { entries, denied, missing };
    Kind kind = Kind::missing;
    QStringList names;
};

// Where the local sources keep their data.
struct SetupPaths
{
    QString messages;
    QString calendar;
    QString contacts;
    QString mailBase;

    // The places under the signed-in user's home folder, built afresh on each call.
    [[nodiscard]] static SetupPaths live();
};

class SetupProbe
{
public:
    virtual ~SetupProbe() = default;
    [[nodiscard]] virtual SetupRead open(const QString &path) const = 0;
    [[nodiscard]] virtual SetupListing list(const QString &folder) const = 0;
};

// The real file system. Opens without blocking (a FIFO at a probed path must not hang the screen)
// and reads one byte; anything but a regular file is refused. Only "no such file" is missing.
class LiveSetupProbe final : public SetupProbe
{
public:
    [[nodiscard]] SetupRead open(const QString &path) const override;
    [[nodiscard]] SetupListing list(const QString &folder) const override;
};

// Lists the lines of a phone-line account; the phone-line source implements it.
class QuoLineLister
{
public:
    virtual ~QuoLineLister() = default;
    virtual QCoro::Task<QStringList> lineNames() = 0;
};

} // namespace Corvick
