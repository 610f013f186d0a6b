// The invoice-approval demo job: a vendor's invoice, the owner's approval by text, and the
// system's own intake, context resolution and re-evaluation (with a canned answer, no model)
// bringing the job to where a real exchange would.
#pragma once

#include "CorvickCore/Domain/ThreadCtx.hpp"
#include "CorvickCore/Triage/Triage.hpp"

#include <QDateTime>
#include <QString>
#include <qcoro/qcorotask.h>

namespace Corvick {

class Store;

namespace InvoiceFixture {

// "invoice-zenith".
[[nodiscard]] QString loopID();
// The vendor's invoice text at `t`.
[[nodiscard]] ThreadCtx vendor(const QDateTime &t);
// The owner's thread: the user's question at t + 60 s and the owner's "Approved." at t + 120 s.
[[nodiscard]] ThreadCtx owner(const QDateTime &t);
// The canned triage answer for `action`, decoded as a model's answer would be, with a "yes" wait
// answer. Throws the decoder's error.
[[nodiscard]] Triage::Result result(const QString &action);

// Installs the job as of `now`. With the job present already, only re-adds to "pmg" what it names
// and the index lost (then saves and writes projects.json), and leaves the job alone. Saves once,
// then writes projects.json. Throws the resolver's and the re-evaluation's errors, CorvickError
// "Couldn't save invoice fixture" when the save fails, or the write's error. Main thread only.
[[nodiscard]] QCoro::Task<void> install(Store &store, QDateTime now);

} // namespace InvoiceFixture
} // namespace Corvick
