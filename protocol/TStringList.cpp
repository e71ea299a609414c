#include "protocol/TStringList.h"

namespace nb {

namespace {

constexpr char Comma = ',';
constexpr char Quote = '"';

// Byte 0 is deliberately not a blank here, unlike in Trim: the protocol never
// produces a NUL, and taking it as an ordinary character is what lets every
// list, whatever bytes its items hold, survive encoding and decoding.
bool IsBlank(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 1 && byte <= 32;
}

bool NeedsQuoting(std::string_view item, const CodePage& codePage) {
  for (std::size_t pos = 0; pos < item.size(); pos += codePage.CharLength(item, pos)) {
    const char c = item[pos];
    if (IsBlank(c) || c == Quote || c == Comma) {
      return true;
    }
  }
  return false;
}

void AppendQuoted(std::string& out, std::string_view item, const CodePage& codePage) {
  out += Quote;
  std::size_t pos = 0;
  while (pos < item.size()) {
    const std::size_t length = codePage.CharLength(item, pos);
    if (item[pos] == Quote) {
      out += Quote;
    }
    out.append(item, pos, length);
    pos += length;
  }
  out += Quote;
}

class Decoder {
 public:
  Decoder(std::string_view text, const CodePage& codePage) : text_(text), codePage_(codePage) {}

  std::vector<std::string> Decode() {
    std::vector<std::string> items;
    SkipBlanks();
    while (!AtEnd()) {
      // A comma right here gives an unquoted item of no characters:
      // that is how ",a" and "a,,b" carry their empty items.
      items.push_back(Current() == Quote ? ReadQuoted() : ReadUnquoted());
      SkipBlanks();
      if (!AtEnd() && Current() == Comma) {
        Advance();
        // A comma that ends the text has no item after it to read.
        if (AtEnd()) {
          items.emplace_back();
        }
        SkipBlanks();
      }
    }
    return items;
  }

 private:
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Current() const { return text_[pos_]; }
  std::size_t NextPos() const { return pos_ + codePage_.CharLength(text_, pos_); }
  void Advance() { pos_ = NextPos(); }

  void SkipBlanks() {
    while (!AtEnd() && IsBlank(Current())) {
      Advance();
    }
  }

  std::string ReadUnquoted() {
    const std::size_t start = pos_;
    while (!AtEnd() && !IsBlank(Current()) && Current() != Comma) {
      Advance();
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  // Without a closing quote the item takes the rest of the text.
  std::string ReadQuoted() {
    std::string item;
    Advance();
    std::size_t runStart = pos_;
    while (!AtEnd()) {
      if (Current() != Quote) {
        Advance();
        continue;
      }
      item.append(text_, runStart, pos_ - runStart);
      Advance();
      if (AtEnd() || Current() != Quote) {
        return item;
      }
      // The second quote of a pair stands for the one double quote.
      runStart = pos_;
      Advance();
    }
    item.append(text_, runStart, pos_ - runStart);
    return item;
  }

  std::string_view text_;
  const CodePage& codePage_;
  std::size_t pos_ = 0;
};

}  // namespace

TStringList::TStringList(const CodePage& codePage) : codePage_(&codePage) {}

void TStringList::Add(std::string item) { items_.push_back(std::move(item)); }

std::size_t TStringList::Count() const { return items_.size(); }

const std::string& TStringList::operator[](std::size_t index) const { return items_[index]; }

const std::vector<std::string>& TStringList::Items() const { return items_; }

void TStringList::Clear() { items_.clear(); }

std::string TStringList::CommaText() const {
  // Written as nothing, a lone empty item would read back as no items.
  if (items_.size() == 1 && items_.front().empty()) {
    return std::string(2, Quote);
  }
  std::string out;
  for (const std::string& item : items_) {
    if (NeedsQuoting(item, *codePage_)) {
      AppendQuoted(out, item, *codePage_);
    } else {
      out += item;
    }
    out += Comma;
  }
  if (!out.empty()) {
    out.pop_back();
  }
  return out;
}

void TStringList::SetCommaText(std::string_view text) {
  items_ = Decoder(text, *codePage_).Decode();
}

std::string TStringList::Text() const {
  std::size_t size = 0;
  for (const std::string& item : items_) {
    size += item.size() + 2;
  }
  std::string out;
  out.reserve(size);
  for (const std::string& item : items_) {
    out += item;
    out += "\r\n";
  }
  return out;
}

}  // namespace nb
