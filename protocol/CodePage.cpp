#include "protocol/CodePage.h"

#include "protocol/LocaleCodePage.h"

namespace nb {

const CodePage& SystemCodePage() {
  // LocaleCodePage holds no state, so one instance serves every thread.
  static const LocaleCodePage codePage;
  return codePage;
}

}  // namespace nb
