// The fakes' meta-objects live here (the header's classes carry Q_OBJECT).
#include "VoiceTestSupport.hpp"
