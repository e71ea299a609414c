// Decoding takes whatever a peer sends, so it must accept any bytes; what it
// decodes must survive being encoded and decoded again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzCodePages.h"
#include "protocol/TStringList.h"

namespace {

using nb::fuzz::Check;

void Run(std::string_view text, nb::fuzz::Page page, const nb::CodePage& codePage) {
  nb::TStringList list(codePage);
  list.SetCommaText(text);

  std::size_t bytes = 0;
  for (const std::string& item : list.Items()) {
    bytes += item.size();
  }
  // Items come from the text's own bytes, a quote pair giving one.
  Check(bytes <= text.size(), "items hold more bytes than the text");
  Check(list.Count() <= text.size() + 1, "more items than the text allows");
  Check(list.Text().size() == bytes + 2 * list.Count(), "Text is not items with CR LF");

  const bool carried = std::none_of(
      list.Items().begin(), list.Items().end(),
      [page](const std::string& item) { return nb::fuzz::EndsInLoneLeadByte(item, page); });
  if (!carried) {
    return;
  }
  const std::string encoded = list.CommaText();
  nb::TStringList again(codePage);
  again.SetCommaText(encoded);
  Check(again.Items() == list.Items(), "decode(encode(decode(text))) differs");
  Check(again.CommaText() == encoded, "encoding is not stable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (const nb::fuzz::Page page : nb::fuzz::AllPages) {
    nb::fuzz::WithPage(page, [&](const nb::CodePage& codePage) { Run(text, page, codePage); });
  }
  return 0;
}
