// The time zone in which the job page's tests show times.
#pragma once

#include <QTimeZone>

namespace JobTest {

inline const QTimeZone kZone("America/Chicago");

} // namespace JobTest
