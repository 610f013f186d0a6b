// Holds a double's answer until the test opens it, so that work can be "under way" in a test.
#pragma once

#include <QObject>
#include <QPointer>
#include <qcoro/qcorotask.h>

namespace ChatTest {

class Gate : public QObject
{
    Q_OBJECT
public:
    void open() { Q_EMIT opened(); }
Q_SIGNALS:
    void opened();
};

// Resumes once the gate opens (at once without a gate).
QCoro::Task<void> passGate(QPointer<Gate> gate);

} // namespace ChatTest
