// The error types of the core: one common base carrying a user-facing sentence.
#pragma once

#include "Foundation/Error.hpp"

namespace Corvick {

// Common base of the core's thrown errors. `message()` is the sentence the screens show unchanged.
using Error = ::Foundation::Error;

// The core's error: one user-facing sentence ("Draft not found.").
using CorvickError = ::Foundation::Failure;

} // namespace Corvick
