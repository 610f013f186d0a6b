// The page of one business: its places with owners, tenants and open jobs, the playbook and its
// rule editor, the routines of the business and its voice. Derived afresh on the store's and the
// feature model's changes; the only write is a playbook rule's text.
#pragma once

#include "Corvick/UI/Routines/RoutineCardsModel.hpp"
#include "CorvickCore/Domain/Loop.hpp"
#include "CorvickCore/Domain/People.hpp"
#include "CorvickCore/ScreenPorts/PeopleActions.hpp"

#include <QObject>
#include <QTimer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>

namespace Corvick {
class FeatureModel;
class Store;
} // namespace Corvick

namespace Corvick::People {

class ProjectViewModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the main window")
    /// @brief False when the store holds no project with the id: the page shows nothing.
    Q_PROPERTY(bool found READ found NOTIFY changed)
    Q_PROPERTY(QString name READ name NOTIFY changed)
    /// @brief {id, address, owners, tenants, jobs: [{id, title, state}]}.
    Q_PROPERTY(QVariantList places READ places NOTIFY changed)
    /// @brief {id, action, caption, hardFloor}.
    Q_PROPERTY(QVariantList rules READ rules NOTIFY changed)
    /// @brief "No approved voice recorded.", or the demo business's sample line.
    Q_PROPERTY(QString voice READ voice NOTIFY changed)
    /// @brief The rule the editor is open for, "" while closed.
    Q_PROPERTY(QString editingRule READ editingRule NOTIFY editorChanged)
    Q_PROPERTY(QString ruleText READ ruleText WRITE setRuleText NOTIFY editorChanged)
    /// @brief The last failed save's sentence, kept until a save succeeds.
    Q_PROPERTY(QString error READ error NOTIFY editorChanged)
    Q_PROPERTY(Corvick::Routines::RoutineCardsModel *routines READ routines CONSTANT)

public:
    // `actions` carry out the rule edits (none: "Save" changes nothing).
    ProjectViewModel(Store &store, FeatureModel &features, std::shared_ptr<PeopleActions> actions, QString projectID,
                     QObject *parent = nullptr);

    [[nodiscard]] bool found() const { return m_project.has_value(); }
    [[nodiscard]] QString name() const { return m_project ? m_project->name : QString(); }
    [[nodiscard]] const QVariantList &places() const { return m_places; }
    [[nodiscard]] const QVariantList &rules() const { return m_rules; }
    [[nodiscard]] QString voice() const;
    [[nodiscard]] const QString &editingRule() const { return m_editingRule; }
    [[nodiscard]] const QString &ruleText() const { return m_ruleText; }
    void setRuleText(const QString &text);
    [[nodiscard]] const QString &error() const { return m_error; }
    [[nodiscard]] Routines::RoutineCardsModel *routines() { return &m_routines; }

    /// @brief "Edit" on a rule that is not a hard floor: opens the editor on its text.
    Q_INVOKABLE void edit(const QString &ruleID);
    /// @brief "Cancel": closes the editor; the error stays.
    Q_INVOKABLE void cancel();
    /// @brief "Save": rewrites the rule's text in projects.json.
    Q_INVOKABLE void save();
    Q_INVOKABLE void open(const QString &jobID) { Q_EMIT openRequested(jobID); }
    /// @brief "Hand off a task".
    Q_INVOKABLE void handOff() { Q_EMIT handOffRequested(name()); }
    /// @brief Recomputes now.
    Q_INVOKABLE void refresh();

    // The names of the project's people with a relationship of `role` to the place, once each.
    [[nodiscard]] static QStringList peopleAt(const Project &project, const QString &placeID, Relationship::Role role);
    // The open jobs of the place, in store order.
    [[nodiscard]] static QList<Loop> openJobsAt(const QList<Loop> &loops, const QString &placeID);

Q_SIGNALS:
    void changed();
    void editorChanged();
    void openRequested(const QString &jobID);
    void handOffRequested(const QString &projectName);

private:
    Store &m_store;
    FeatureModel &m_features;
    std::shared_ptr<PeopleActions> m_actions;
    QString m_projectID;
    std::optional<Project> m_project;
    Routines::RoutineCardsModel m_routines;
    QTimer m_refreshTimer;
    QVariantList m_places;
    QVariantList m_rules;
    QString m_editingRule;
    QString m_ruleText;
    QString m_error;
};

} // namespace Corvick::People
