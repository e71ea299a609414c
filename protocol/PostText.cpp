#include "protocol/PostText.h"

#include <algorithm>

#include "protocol/Conversation.h"
#include "protocol/Errors.h"
#include "protocol/TIdTCPConnection.h"
#include "protocol/TStringList.h"
#include "protocol/TextFunctions.h"

namespace nb {

namespace {

bool HoldsComma(std::string_view text, const CodePage& codePage) {
  return AnsiPos(",", text, codePage) > 0;
}

// How far the longest line that a reader meets in text written with WriteLn
// is over the reader's limit. The reader counts the bytes before each LF, the
// CR before it included, so WriteLn's own CR counts for the last line.
std::size_t WrittenExcess(std::string_view text) {
  constexpr auto kLimit = static_cast<std::size_t>(TIdTCPConnection::kDefaultMaxLineLength);
  std::size_t excess = 0;
  for (;;) {
    const std::size_t lf = text.find('\n');
    const std::size_t read = lf == std::string_view::npos ? text.size() + 1 : lf;
    if (read > kLimit) excess = std::max(excess, read - kLimit);
    if (lf == std::string_view::npos) return excess;
    text.remove_prefix(lf + 1);
  }
}

}  // namespace

std::string PostLine(const std::vector<std::string>& lines, const CodePage& codePage) {
  if (lines.empty()) return {};
  // The relay passes a line without a comma on as it is, so quoting it would
  // reach everyone as quotes.
  if (lines.size() == 1 && !HoldsComma(lines.front(), codePage)) return lines.front();
  TStringList list(codePage);
  for (const std::string& line : lines) list.Add(line);
  return list.CommaText();
}

std::string MessageText(std::string_view line, const CodePage& codePage) {
  if (!HoldsComma(line, codePage)) return std::string(line);
  TStringList list(codePage);
  list.SetCommaText(line);
  return list.Text();
}

std::size_t PostOverflow(std::string_view sender, std::string_view line, const CodePage& codePage) {
  // The relay drops an empty line unread.
  if (line.empty()) return 0;
  std::string relayed(sender);
  relayed.append(conv::SenderSeparator).append(Trim(MessageText(line, codePage)));
  return std::max(WrittenExcess(line), WrittenExcess(relayed));
}

void CheckPostFits(std::string_view sender, std::string_view line, const CodePage& codePage) {
  const std::size_t excess = PostOverflow(sender, line, codePage);
  if (excess > 0) throw MessageTooLongError(excess);
}

}  // namespace nb
