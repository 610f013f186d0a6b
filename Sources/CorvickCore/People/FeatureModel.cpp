// The feature model picks its provider once, when it is made.
#include "CorvickCore/People/FeatureModel.hpp"

#include "CorvickCore/Store/Store.hpp"

namespace Corvick {

FeatureModel::FeatureModel(Store &store, QObject *parent)
    : QObject(parent)
{
    if (store.isDemoData()) {
        m_provider = std::make_unique<PreviewStore>();
    } else {
        auto live = std::make_unique<LiveFeatureStore>(store);
        m_live = live.get();
        m_provider = std::move(live);
    }
}

FeatureModel::~FeatureModel() = default;

void FeatureModel::perform(const std::function<void()> &action)
{
    action();
    ++m_version;
    Q_EMIT versionChanged();
}

} // namespace Corvick
