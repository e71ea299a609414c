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
  Decoder(std::string_view text, const CodePage& codePage) : FText(text), FCodePage(codePage) {}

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
  bool AtEnd() const { return FPos >= FText.size(); }
  char Current() const { return FText[FPos]; }
  std::size_t NextPos() const { return FPos + FCodePage.CharLength(FText, FPos); }
  void Advance() { FPos = NextPos(); }

  void SkipBlanks() {
    while (!AtEnd() && IsBlank(Current())) {
      Advance();
    }
  }

  std::string ReadUnquoted() {
    const std::size_t start = FPos;
    while (!AtEnd() && !IsBlank(Current()) && Current() != Comma) {
      Advance();
    }
    return std::string(FText.substr(start, FPos - start));
  }

  // Without a closing quote the item takes the rest of the text.
  std::string ReadQuoted() {
    std::string item;
    Advance();
    std::size_t runStart = FPos;
    while (!AtEnd()) {
      if (Current() != Quote) {
        Advance();
        continue;
      }
      item.append(FText, runStart, FPos - runStart);
      Advance();
      if (AtEnd() || Current() != Quote) {
        return item;
      }
      // The second quote of a pair stands for the one double quote.
      runStart = FPos;
      Advance();
    }
    item.append(FText, runStart, FPos - runStart);
    return item;
  }

  std::string_view FText;
  const CodePage& FCodePage;
  std::size_t FPos = 0;
};

}  // namespace

TStringList::TStringList(const CodePage& codePage) : FCodePage(&codePage) {}

void TStringList::Add(std::string item) { FItems.push_back(std::move(item)); }

std::size_t TStringList::Count() const { return FItems.size(); }

const std::string& TStringList::operator[](std::size_t index) const { return FItems[index]; }

const std::vector<std::string>& TStringList::Items() const { return FItems; }

void TStringList::Clear() { FItems.clear(); }

std::string TStringList::CommaText() const {
  // Written as nothing, a lone empty item would read back as no items.
  if (FItems.size() == 1 && FItems.front().empty()) {
    return std::string(2, Quote);
  }
  std::string out;
  for (const std::string& item : FItems) {
    if (NeedsQuoting(item, *FCodePage)) {
      AppendQuoted(out, item, *FCodePage);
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
  FItems = Decoder(text, *FCodePage).Decode();
}

std::string TStringList::Text() const {
  std::size_t size = 0;
  for (const std::string& item : FItems) {
    size += item.size() + 2;
  }
  std::string out;
  out.reserve(size);
  for (const std::string& item : FItems) {
    out += item;
    out += "\r\n";
  }
  return out;
}

}  // namespace nb
