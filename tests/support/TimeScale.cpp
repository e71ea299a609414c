#include "support/TimeScale.h"

#include <cstdlib>

namespace nb::test {

double TimeScale() {
  static const double scale = [] {
    const char* text = std::getenv("NB_TEST_TIME_SCALE");
    if (text == nullptr) return 1.0;
    char* end = nullptr;
    const double value = std::strtod(text, &end);
    // Narrowing a bound would only make a test fail on a fast machine.
    return end != text && *end == '\0' && value >= 1.0 ? value : 1.0;
  }();
  return scale;
}

}  // namespace nb::test
