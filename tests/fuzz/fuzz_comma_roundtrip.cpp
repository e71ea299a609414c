// Any list must come back unchanged from its comma list; with it the helpers
// that the relay applies to the same texts, and a post's typed lines that
// must come back from the relay's decoding as typed.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzCodePages.h"
#include "protocol/PostText.h"
#include "protocol/TStringList.h"
#include "protocol/TextFunctions.h"

namespace {

using nb::fuzz::Check;

// The input is a list of items, each a length byte and that many bytes (fewer
// at the end of the input).
std::vector<std::string> SplitItems(std::string_view data) {
  std::vector<std::string> items;
  while (!data.empty()) {
    const std::size_t length =
        std::min<std::size_t>(static_cast<unsigned char>(data[0]), data.size() - 1);
    items.emplace_back(data.substr(1, length));
    data.remove_prefix(1 + length);
  }
  return items;
}

// What AnsiPos must answer, found the slow way.
int ReferencePos(std::string_view substr, std::string_view s, const nb::CodePage& codePage) {
  if (substr.empty()) {
    return 0;
  }
  for (std::size_t pos = 0; pos < s.size(); pos += codePage.CharLength(s, pos)) {
    if (s.substr(pos, substr.size()) == substr) {
      return static_cast<int>(pos + 1);
    }
  }
  return 0;
}

void CheckTrim(std::string_view text) {
  static const std::string stripped = [] {
    std::string bytes;
    for (int c = 0; c <= 32; ++c) {
      bytes += static_cast<char>(c);
    }
    return bytes;
  }();
  const std::size_t begin = text.find_first_not_of(stripped);
  const std::string_view expected =
      begin == std::string_view::npos
          ? std::string_view()
          : text.substr(begin, text.find_last_not_of(stripped) + 1 - begin);
  Check(nb::Trim(text) == expected, "Trim");
}

// The typed lines of a post hold no CR, LF or NUL. The relay's message text
// for their protocol line is every line followed by CR LF, as the text of a
// decoded list is, with one exception: a post of one line that holds no
// comma goes out as typed and is not decoded, so it comes back as that line
// alone, without the CR LF. Either way the text split at its CR LF pairs
// gives the lines back.
void CheckPost(std::vector<std::string> lines, nb::fuzz::Page page, const nb::CodePage& codePage) {
  for (std::string& line : lines) {
    std::replace_if(
        line.begin(), line.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, 'x');
    if (nb::fuzz::EndsInLoneLeadByte(line, page)) {
      line += 'x';
    }
  }
  const std::string posted = nb::PostLine(lines, codePage);
  const bool decoded = nb::AnsiPos(",", posted, codePage) > 0;
  Check(decoded || lines.size() <= 1, "several lines went out as one undecoded line");
  std::string text = nb::MessageText(posted, codePage);
  if (!decoded && !lines.empty()) {
    text += "\r\n";
  }
  std::string typed;
  for (const std::string& line : lines) {
    typed += line + "\r\n";
  }
  Check(text == typed, "a post's lines do not come back from the relay as typed");
}

void Run(std::vector<std::string> items, nb::fuzz::Page page, const nb::CodePage& codePage) {
  nb::TStringList list(codePage);
  for (std::string& item : items) {
    if (nb::fuzz::EndsInLoneLeadByte(item, page)) {
      item += 'x';
    }
    list.Add(item);
  }
  const std::string encoded = list.CommaText();
  nb::TStringList decoded(codePage);
  decoded.SetCommaText(encoded);
  Check(decoded.Items() == items, "decode(encode(list)) differs");

  std::string text;
  for (const std::string& item : items) {
    text += item + "\r\n";
  }
  Check(list.Text() == text, "Text is not items with CR LF");

  Check(nb::AnsiPos(",", encoded, codePage) == ReferencePos(",", encoded, codePage),
        "AnsiPos of a comma");
  if (!items.empty()) {
    Check(nb::AnsiPos(items.front(), encoded, codePage) ==
              ReferencePos(items.front(), encoded, codePage),
          "AnsiPos of the first item");
    Check(nb::AnsiPos(items.back(), text, codePage) == ReferencePos(items.back(), text, codePage),
          "AnsiPos of the last item");
  }
  CheckTrim(encoded);
  CheckTrim(text);
  CheckPost(items, page, codePage);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::string> items =
      SplitItems(std::string_view(reinterpret_cast<const char*>(data), size));
  for (const nb::fuzz::Page page : nb::fuzz::AllPages) {
    nb::fuzz::WithPage(page, [&](const nb::CodePage& codePage) { Run(items, page, codePage); });
  }
  return 0;
}
