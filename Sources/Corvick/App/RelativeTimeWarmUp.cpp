#include "Corvick/App/RelativeTimeWarmUp.hpp"

#include <unicode/locid.h>
#include <unicode/reldatefmt.h>

namespace Corvick {

std::jthread warmUpRelativeTime()
{
    return std::jthread([] {
        UErrorCode status = U_ZERO_ERROR;
        const icu::RelativeDateTimeFormatter formatter(icu::Locale::getDefault(), nullptr, UDAT_STYLE_SHORT,
                                                       UDISPCTX_CAPITALIZATION_NONE, status);
        icu::UnicodeString text;
        if (U_SUCCESS(status))
            formatter.formatNumeric(-5, UDAT_REL_UNIT_MINUTE, text, status);
    });
}

} // namespace Corvick
