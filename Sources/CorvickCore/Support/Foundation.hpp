// The foundation's helpers under the core's own names, so core code writes `Json::`, `Text::`,
// `Words::` and `SQLite` as it always has.
#pragma once

#include "CorvickCore/Support/Error.hpp"
#include "Foundation/Json.hpp"
#include "Foundation/SQLite.hpp"
#include "Foundation/Text.hpp"
#include "Foundation/Words.hpp"

namespace Corvick {
namespace Json = ::Foundation::Json;
namespace Text = ::Foundation::Text;
namespace Words = ::Foundation::Words;
using ::Foundation::SQLArg;
using ::Foundation::SQLArgs;
using ::Foundation::SQLite;
using ::Foundation::SQLRow;
using ::Foundation::SQLRowView;
using ::Foundation::SQLValue;
} // namespace Corvick
