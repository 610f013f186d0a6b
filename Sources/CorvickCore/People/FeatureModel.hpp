// The model behind the learned, routines and settings screens: one provider (the live store, or
// the preview rows of a demo data folder) and a version every screen redraws on.
#pragma once

#include "CorvickCore/People/FeatureProviders.hpp"

#include <QObject>
#include <functional>
#include <memory>

namespace Corvick {

class FeatureModel : public QObject
{
    Q_OBJECT
    /// @brief Raised by one after every action that succeeded.
    Q_PROPERTY(int version READ version NOTIFY versionChanged)

public:
    explicit FeatureModel(Store &store, QObject *parent = nullptr);
    ~FeatureModel() override;

    [[nodiscard]] FeatureProviding &provider() const { return *m_provider; }
    // The live store, or none in a demo data folder.
    [[nodiscard]] LiveFeatureStore *live() const { return m_live; }
    [[nodiscard]] int version() const { return m_version; }

    // Runs the action at once; raises `version` only when it returns, and passes an exception on
    // unchanged. Callers in slots catch it.
    void perform(const std::function<void()> &action);

Q_SIGNALS:
    void versionChanged();

private:
    std::unique_ptr<FeatureProviding> m_provider;
    LiveFeatureStore *m_live = nullptr;
    int m_version = 0;
};

} // namespace Corvick
