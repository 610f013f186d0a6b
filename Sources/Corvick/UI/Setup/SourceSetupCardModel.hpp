// The card over Today naming the sources whose last collection failed: its title, one row per
// remedy with its buttons, and "Check again" with its running flag. QML only binds to it.
#pragma once

#include "Corvick/UI/Setup/SetupDesktop.hpp"
#include "CorvickCore/Domain/SendRecords.hpp"

#include <QObject>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>
#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>

namespace Corvick::Setup {

class SourceSetupCardModel : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the application")
    /// @brief "Corvick can't read Messages or Calendar yet".
    Q_PROPERTY(QString title READ title NOTIFY changed)
    /// @brief {title, detail, actions: [labels]} per problem row.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    /// @brief True while a check started here runs.
    Q_PROPERTY(bool checking READ checking NOTIFY changed)
    /// @brief False without failing sources (the card hides).
    Q_PROPERTY(bool shown READ shown NOTIFY changed)

public:
    struct Services
    {
        // One check cycle of the engine.
        std::function<QCoro::Task<void>()> check;
        // Saves the step and opens setup there; false when the save failed.
        std::function<bool(const QString &step)> runSetup;
        std::shared_ptr<SetupDesktop> desktop;
        QString home;
    };

    explicit SourceSetupCardModel(Services services, QObject *parent = nullptr);

    // The failing sources, in the Today digest's order.
    void setSources(QList<SourceFreshness> sources);

    [[nodiscard]] QString title() const;
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] bool checking() const { return m_checking; }
    [[nodiscard]] bool shown() const { return !m_sources.isEmpty(); }

    /// @brief "Check again": one check cycle; a second press while it runs does nothing.
    Q_INVOKABLE void check();
    /// @brief A row's button by its label.
    Q_INVOKABLE void act(int row, const QString &action);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<void> runCheck();

    Services m_services;
    QList<SourceFreshness> m_sources;
    bool m_checking = false;
};

} // namespace Corvick::Setup
