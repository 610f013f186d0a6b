// The release pass: the one place where held sends leave. Each due undo hold or scheduled send is
// checked once more and sent through the gateway, one after another, or handed back to the owner
// with the reason it can no longer go.
#pragma once

#include "CorvickCore/Gateway/OutboundSender.hpp"

#include <QDateTime>
#include <QTimeZone>
#include <qcoro/qcorotask.h>

#include <memory>

namespace Corvick {

class Gateway;

namespace ReleaseDue {

// Releases every held send that is holding and due at `now` (scheduled ones only when
// `allowScheduled`), in list order; suspends while each send is under way. Never fails: every
// outcome is written on its held send. A pass started while another runs returns at once, as does
// one on a store that is read-only, paused, demo data or not set up. Late-send times are written
// in `zone`.
QCoro::Task<void> releaseDue(Gateway *gateway, QDateTime now, std::shared_ptr<OutboundSender> sender,
                             bool allowScheduled, QTimeZone zone = QTimeZone::systemTimeZone());

} // namespace ReleaseDue
} // namespace Corvick
