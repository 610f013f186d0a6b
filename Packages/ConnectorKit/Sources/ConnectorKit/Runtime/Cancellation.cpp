#include "ConnectorKit/Runtime/Cancellation.hpp"

#include "ConnectorKit/JSON/ConnectorError.hpp"

namespace ConnectorKit {

void CancelSignal::fire()
{
    if (!flag.exchange(true))
        emit cancelled();
}

void CancelToken::throwIfCancelled() const
{
    if (isCancelled())
        throw Cancelled();
}

CancelSource::CancelSource()
    : signal_(std::make_shared<CancelSignal>())
{
}

CancelSource::CancelSource(const CancelToken &parent)
    : CancelSource()
{
    if (CancelSignal *p = parent.signal()) {
        if (p->flag.load()) {
            signal_->fire();
        } else {
            std::weak_ptr<CancelSignal> weak = signal_;
            link_ = QObject::connect(p, &CancelSignal::cancelled, signal_.get(), [weak] {
                if (auto s = weak.lock())
                    s->fire();
            });
        }
    }
}

CancelSource::~CancelSource()
{
    QObject::disconnect(link_);
}

} // namespace ConnectorKit
