#pragma once
// The one place where text crosses between Qt's Unicode strings and the
// wire's 8-bit bytes: the locale's 8-bit encoding (UTF-8 on a current Linux
// desktop), the same that the relay's comma decoding steps through.

#include <QString>
#include <string>
#include <string_view>
#include <vector>

namespace nb {

// Any thread.
inline QString FromWire(std::string_view bytes) {
  return QString::fromLocal8Bit(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

// Any thread.
inline std::string ToWire(const QString& text) {
  const QByteArray bytes = text.toLocal8Bit();
  return std::string(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// The lines of a typed text, as they go on the wire: broken at every line
// break the user made (CR LF, a lone CR or a lone LF, since each of them
// would end a line on the wire anyway), never where word wrap broke a row,
// and nothing cut. Empty lines at the end say nothing and are left out, so
// an empty text, or one of line breaks alone, has no lines. Any thread.
inline std::vector<std::string> ToWireLines(const QString& text) {
  std::vector<std::string> lines;
  qsizetype start = 0;
  for (qsizetype i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text.at(i) != u'\r' && text.at(i) != u'\n') continue;
    lines.push_back(ToWire(text.mid(start, i - start)));
    if (i + 1 < text.size() && text.at(i) == u'\r' && text.at(i + 1) == u'\n') ++i;
    start = i + 1;
  }
  while (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

}  // namespace nb
