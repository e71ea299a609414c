#pragma once
// A post on its way through the relay: the one protocol line a client writes
// for the lines the user typed, the message text the relay makes of a line it
// receives, and whether every line on the way fits a reader's limit.
//
// The relay decodes a received line that holds a comma as a comma list and
// relays the list's text, one wire line per item; a line without a comma goes
// on as it is. A client therefore sends one typed line without a comma as it
// was typed, and anything else as the comma list of its lines, which the
// relay's decoding turns back into exactly those lines.
//
// Every function steps through text in codePage, which must be the one the
// relay decodes in; the default follows the calling thread's locale, as the
// relay's own does.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/CodePage.h"

namespace nb {

// The protocol line for a post whose typed lines (hard line breaks; none of
// them holds a CR or an LF) are lines: the empty text for no lines, the one
// line as typed when it holds no comma, and otherwise the comma list of the
// lines. An empty result is a post the relay drops. Any thread.
std::string PostLine(const std::vector<std::string>& lines,
                     const CodePage& codePage = SystemCodePage());

// The message text the relay makes of a received line: the text of the list
// decoded from it (every item followed by CR LF) when it holds a comma, and
// otherwise the line unchanged. Any thread.
std::string MessageText(std::string_view line, const CodePage& codePage = SystemCodePage());

// By how many bytes a post does not fit, 0 when it does: the larger of how
// far the posted line itself is over the relay's read limit (the relay would
// end the poster's connection) and how far the longest line the relay writes
// for it (sender, ": " and the trimmed message text, one wire line per
// CR LF in it) is over a reader's limit (every window client would lose its
// connection). line is one protocol line, without CR LF. Any thread.
std::size_t PostOverflow(std::string_view sender, std::string_view line,
                         const CodePage& codePage = SystemCodePage());

// Throws MessageTooLongError, which carries the overflow, when the post does
// not fit (see PostOverflow). Any thread.
void CheckPostFits(std::string_view sender, std::string_view line,
                   const CodePage& codePage = SystemCodePage());

}  // namespace nb
