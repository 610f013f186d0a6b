// Cancellation tokens: QCoro tasks cannot be cancelled from outside, so every long operation of
// the library takes a token, checks it between steps and wakes on it while waiting. A token's
// flag may be read from any thread (the off-main transfer polls it); cancel() is called on the
// thread the source was made on.
#pragma once

#include <QObject>

#include <atomic>
#include <memory>

namespace ConnectorKit {

class CancelSignal : public QObject
{
    Q_OBJECT
public:
    std::atomic<bool> flag{false};
    void fire();
signals:
    void cancelled();
};

class CancelToken
{
public:
    // A token that is never cancelled.
    CancelToken() = default;
    [[nodiscard]] bool isCancelled() const { return signal_ && signal_->flag.load(); }
    // Throws Cancelled when the token is cancelled.
    void throwIfCancelled() const;
    // The object that emits cancelled(); null for a token that is never cancelled.
    [[nodiscard]] CancelSignal *signal() const { return signal_.get(); }
    // Keeps the flag alive for a worker thread.
    [[nodiscard]] std::shared_ptr<const CancelSignal> shared() const { return signal_; }

private:
    friend class CancelSource;
    explicit CancelToken(std::shared_ptr<CancelSignal> signal)
        : signal_(std::move(signal))
    {
    }
    std::shared_ptr<CancelSignal> signal_;
};

class CancelSource
{
public:
    CancelSource();
    // A source that is cancelled as soon as `parent` is.
    explicit CancelSource(const CancelToken &parent);
    ~CancelSource();
    CancelSource(const CancelSource &) = delete;
    CancelSource &operator=(const CancelSource &) = delete;

    [[nodiscard]] CancelToken token() const { return CancelToken(signal_); }
    void cancel() { signal_->fire(); }
    [[nodiscard]] bool isCancelled() const { return signal_->flag.load(); }

private:
    std::shared_ptr<CancelSignal> signal_;
    QMetaObject::Connection link_;
};

} // namespace ConnectorKit
