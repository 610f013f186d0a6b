// The history scan's records as the store keeps them: provisional observations under the owner's
// review and the progress of a scan.
#pragma once

#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/Domain/RequestType.hpp"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace Corvick {

struct EvidenceRef
{
    QString messageID;
    QString conversationID;
    QDateTime at;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static EvidenceRef fromJson(const QJsonObject &object);

    friend bool operator==(const EvidenceRef &, const EvidenceRef &) = default;
};

// What accepting a merge or split changed, kept so that "undo" can put it back: each project
// index person record touched (by project and position; `before` absent for a record the change
// added) as the file held it, and the store endpoints whose people moved. Undo requires the
// `after` forms to be still in place.
struct PeopleChange
{
    struct Record
    {
        QString projectID;
        qsizetype index = 0;
        std::optional<QJsonObject> before;
        QJsonObject after;

        [[nodiscard]] QJsonObject toJson() const;
        [[nodiscard]] static Record fromJson(const QJsonObject &object);
    };
    struct Move
    {
        Endpoint before;
        Endpoint after;

        [[nodiscard]] QJsonObject toJson() const;
        [[nodiscard]] static Move fromJson(const QJsonObject &object);
    };
    QList<Record> people;
    QList<Move> endpoints;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static PeopleChange fromJson(const QJsonObject &object);
};

struct Observation
{
    enum class Kind {
        person,
        project,
        place,
        placeRole,
        relationshipRole,
        decisionOwner,
        playbook,
        voice,
        openLoop,
        personMerge,
        personSplit,
    };
    enum class Status { provisional, accepted, edited, rejected };

    QString id;
    Kind kind = Kind::person;
    QString name;
    QStringList endpoints;
    std::optional<QString> projectID;
    std::optional<QString> placeAddress;
    std::optional<Relationship::Role> role;
    std::optional<RequestType> requestType;
    QString text;
    QList<EvidenceRef> evidence;
    double confidence = 0;
    QString source;
    Status status = Status::provisional;
    // Where an accepted fact applies; the project is "learned" when it has none.
    std::optional<MemoryScope> scope;
    // Set while an accepted merge or split can be undone.
    std::optional<PeopleChange> undo;

    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static Observation fromJson(const QJsonObject &object);
};

[[nodiscard]] QString toWord(Observation::Kind kind);
[[nodiscard]] std::optional<Observation::Kind> observationKindFromWord(QStringView word);
[[nodiscard]] QString toWord(Observation::Status status);
[[nodiscard]] std::optional<Observation::Status> observationStatusFromWord(QStringView word);

struct ScanState
{
    qint64 days = 0;
    QDateTime startedAt;
    QMap<QString, QString> cursors; // source name to cursor
    QSet<QString> completedSources;
    qint64 processed = 0;
    std::optional<QDateTime> finishedAt;

    // The set is written sorted, so equal states give equal text.
    [[nodiscard]] QJsonObject toJson() const;
    [[nodiscard]] static ScanState fromJson(const QJsonObject &object);
};

} // namespace Corvick
