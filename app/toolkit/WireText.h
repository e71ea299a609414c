#pragma once
// The one place where text crosses between Qt's Unicode strings and the
// wire's 8-bit bytes: the locale's 8-bit encoding (UTF-8 on a current Linux
// desktop), the same that the relay's comma decoding steps through.

#include <QString>
#include <string>
#include <string_view>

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

}  // namespace nb
