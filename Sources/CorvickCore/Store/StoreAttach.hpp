// Attaching collected threads to open jobs, and the owner's answer when several jobs were possible
// (StoreAttach.cpp).
#pragma once

#include "CorvickCore/Store/Store.hpp"

#include <QString>

#include <optional>

namespace Corvick::StoreAttach {

// Ties a thread to the one open job it belongs to, or asks the owner when several may.
LoopMatcher::Match attach(Store &store, const ThreadCtx &thread);
// The owner's answer to an attachment question; throws CorvickError for a job not offered.
void answerAttachment(Store &store, const QString &stepID, const std::optional<QString> &loopID);

} // namespace Corvick::StoreAttach
