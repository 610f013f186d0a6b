// The gate of the chat screens' doubles.
#include "ChatTestGate.hpp"

#include <qcoro/qcorosignal.h>

namespace ChatTest {

QCoro::Task<void> passGate(QPointer<Gate> gate)
{
    if (gate)
        co_await qCoro(gate.data(), &Gate::opened);
}

} // namespace ChatTest
