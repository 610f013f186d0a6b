// The page of an address seen in conversations that belongs to no known person: what is known of
// it, its open jobs and latest messages, and the proposal of the person for a business with a
// role, which becomes a provisional observation for "What I learned". Made afresh for each row id,
// so its form never carries over from another row.
#pragma once

#include "CorvickCore/Domain/Observation.hpp"
#include "CorvickCore/People/PeopleDirectory.hpp"
#include "CorvickCore/ScreenPorts/PeopleActions.hpp"

#include <QObject>
#include <QStringList>
#include <QTimeZone>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>

namespace Corvick {
class Store;
}

namespace Corvick::People {

/// @brief One entry of a filter menu: its tag and the label shown.
QVariantMap choice(const QString &tag, const QString &label);

class SeenPersonViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the People view-model")
    Q_PROPERTY(QString rowID READ rowID CONSTANT)
    Q_PROPERTY(QString name READ name NOTIFY rowChanged)
    /// @brief The endpoints as people read them.
    Q_PROPERTY(QStringList endpointLines READ endpointLines NOTIFY rowChanged)
    Q_PROPERTY(QString channelLine READ channelLine NOTIFY rowChanged)
    /// @brief The open jobs: {id, title}.
    Q_PROPERTY(QVariantList openJobs READ openJobs NOTIFY rowChanged)
    /// @brief The 5 newest messages: {sender, time, text}.
    Q_PROPERTY(QVariantList messages READ messages NOTIFY rowChanged)
    /// @brief True once a proposal was saved from this page.
    Q_PROPERTY(bool proposed READ proposed NOTIFY formChanged)
    /// @brief True while the proposal sheet is shown.
    Q_PROPERTY(bool adding READ adding NOTIFY formChanged)
    Q_PROPERTY(QString fieldName READ fieldName WRITE setFieldName NOTIFY formChanged)
    /// @brief The chosen project id, "" for personal / unsorted.
    Q_PROPERTY(QString business READ business WRITE setBusiness NOTIFY formChanged)
    /// @brief The chosen role's word.
    Q_PROPERTY(QString role READ role WRITE setRole NOTIFY formChanged)
    /// @brief The sheet's message, "" for none.
    Q_PROPERTY(QString error READ error NOTIFY formChanged)
    /// @brief "Propose" is enabled.
    Q_PROPERTY(bool canPropose READ canPropose NOTIFY formChanged)
    /// @brief {tag, label}: "Personal / unsorted", then the projects in file order.
    Q_PROPERTY(QVariantList businessChoices READ businessChoices NOTIFY rowChanged)
    /// @brief {tag, label}: the seven roles.
    Q_PROPERTY(QVariantList roleChoices READ roleChoices CONSTANT)

public:
    // `actions` file the proposal (none: "Propose" changes nothing).
    SeenPersonViewModel(Store &store, std::shared_ptr<PeopleActions> actions, PersonRow row,
                        QTimeZone zone = QTimeZone::systemTimeZone(), QObject *parent = nullptr);

    // The same row as the directory sees it now (its id unchanged).
    void setRow(const PersonRow &row);
    [[nodiscard]] const PersonRow &row() const { return m_row; }

    [[nodiscard]] const QString &rowID() const { return m_row.id(); }
    [[nodiscard]] const QString &name() const { return m_row.name(); }
    [[nodiscard]] QStringList endpointLines() const;
    [[nodiscard]] QString channelLine() const { return m_row.channelLine(); }
    [[nodiscard]] QVariantList openJobs() const;
    [[nodiscard]] QVariantList messages() const;
    [[nodiscard]] bool proposed() const { return m_proposed; }
    [[nodiscard]] bool adding() const { return m_adding; }
    [[nodiscard]] const QString &fieldName() const { return m_name; }
    void setFieldName(const QString &name);
    [[nodiscard]] const QString &business() const { return m_business; }
    void setBusiness(const QString &business);
    [[nodiscard]] const QString &role() const { return m_role; }
    void setRole(const QString &role);
    [[nodiscard]] const QString &error() const { return m_error; }
    [[nodiscard]] bool canPropose() const;
    [[nodiscard]] QVariantList businessChoices() const;
    [[nodiscard]] QVariantList roleChoices() const;

    /// @brief "Add to a business": refills the name, shows the sheet.
    Q_INVOKABLE void addToBusiness();
    /// @brief "Cancel": hides the sheet; the fields keep what was typed.
    Q_INVOKABLE void cancel();
    /// @brief "Propose".
    Q_INVOKABLE void propose();
    Q_INVOKABLE void open(const QString &jobID) { Q_EMIT openRequested(jobID); }
    /// @brief "Open What I learned".
    Q_INVOKABLE void openLearned() { Q_EMIT learnedRequested(); }

    // The observation a proposal saves (evidence from the listed messages).
    [[nodiscard]] Observation observation() const;

Q_SIGNALS:
    void rowChanged();
    void formChanged();
    void openRequested(const QString &jobID);
    void learnedRequested();

private:
    [[nodiscard]] QList<LedgerMessage> recent() const;

    Store &m_store;
    std::shared_ptr<PeopleActions> m_actions;
    PersonRow m_row;
    QTimeZone m_zone;
    bool m_proposed = false;
    bool m_adding = false;
    QString m_name;
    QString m_business;
    QString m_role = QStringLiteral("customer");
    QString m_error;
};

} // namespace Corvick::People
