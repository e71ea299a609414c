#pragma once
// Fixed texts that the toolkit shows to the user, gathered in one place.

#include <QStringView>

namespace nb::uitext {

// The name under which the program is listed and the caption of its error box.
inline constexpr QStringView ApplicationTitle = u"Natterbox";
// Shown for a failure that carries no message of its own.
inline constexpr QStringView UnknownError = u"Unknown error.";
// Followed by the index in parentheses.
inline constexpr QStringView ListIndexOutOfBounds = u"List index out of bounds";
// On the button over a conversation view scrolled back from its newest line
// ("▼" is a black down-pointing triangle).
inline constexpr QStringView NewerLinesBelow = u"\u25BC Newer lines below";

}  // namespace nb::uitext
