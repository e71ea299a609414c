// What becomes of the text in the input when the user posts it: the one
// protocol line that goes to the relay, and whether that line and the relay's
// lines for it fit every reader. The desktop window does the same (its
// input's hard lines, PostLine, CheckPostFits), and a post from this page has
// to reach everyone exactly as the same text typed there would.
//
// The work is done on JavaScript strings. Every character the rules look at
// (comma, double quote, the blanks 1 to 32, CR, LF) is ASCII, and in UTF-8 no
// byte of another character has an ASCII value, so stepping through the
// string's characters finds the same places as the relay stepping through the
// UTF-8 bytes that the page sends. Only lengths are counted in bytes.
//
// No DOM here: node's test runner imports this module as it is.

// The bytes a reader takes for one line before its LF, the CR included: a
// line holds at most one byte less than this.
export const READ_LIMIT = 16384;

// Between the sender's name and the message text in a relay line.
export const SENDER_SEPARATOR = ': ';

const encoder = new TextEncoder();
const decoder = new TextDecoder();

// The text as it goes on the wire: a lone surrogate (a paste can bring one)
// becomes U+FFFD, as the WebSocket's own UTF-8 encoding makes it, so that what
// is counted and checked is what is sent.
export function wellFormed(text) {
  return decoder.decode(encoder.encode(text));
}

export function utf8Length(text) {
  return encoder.encode(text).length;
}

// The user's hard lines: broken at CR LF, a lone CR, a lone LF (each would end
// a line on the wire anyway) and at the Unicode line and paragraph separators
// (the window's input breaks the line at those too). Empty lines at the end
// say nothing and are left out, so an empty text, or one of line breaks
// alone, has no lines. A NUL is dropped: the relay takes none in a line.
export function hardLines(text) {
  const lines = wellFormed(text).replaceAll('\0', '').split(/\r\n|[\r\n\u2028\u2029]/);
  while (lines.length > 0 && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

// A blank here is a character 1 to 32; NUL is none, as in the relay's lists.
function isBlankAt(text, i) {
  const c = text.charCodeAt(i);
  return c >= 1 && c <= 32;
}

const NEEDS_QUOTES = /[\u0001-\u0020",]/;

// The comma list of items: each as it is, or between double quotes (any
// double quote in it doubled) when it holds a blank, a comma or a double
// quote; separated by commas. A lone empty item is two double quotes, so
// that it differs from no items at all.
export function commaText(items) {
  if (items.length === 1 && items[0] === '') return '""';
  return items
    .map((item) => (NEEDS_QUOTES.test(item) ? `"${item.replaceAll('"', '""')}"` : item))
    .join(',');
}

// The items of a comma list, read the way the relay reads them; any text is
// taken, malformed ones included.
export function commaItems(text) {
  const items = [];
  const end = text.length;
  let pos = 0;
  const skipBlanks = () => {
    while (pos < end && isBlankAt(text, pos)) pos += 1;
  };
  skipBlanks();
  while (pos < end) {
    if (text[pos] === '"') {
      // Without a closing quote the item takes the rest of the text.
      let item = '';
      pos += 1;
      let runStart = pos;
      while (pos < end) {
        if (text[pos] !== '"') {
          pos += 1;
          continue;
        }
        item += text.slice(runStart, pos);
        pos += 1;
        if (pos >= end || text[pos] !== '"') {
          runStart = -1;
          break;
        }
        // The second quote of a pair stands for the one double quote.
        runStart = pos;
        pos += 1;
      }
      if (runStart >= 0) item += text.slice(runStart, pos);
      items.push(item);
    } else {
      // A comma right here gives an empty item: that is how ",a" and "a,,b"
      // carry theirs.
      const start = pos;
      while (pos < end && !isBlankAt(text, pos) && text[pos] !== ',') pos += 1;
      items.push(text.slice(start, pos));
    }
    skipBlanks();
    if (pos < end && text[pos] === ',') {
      pos += 1;
      // A comma that ends the text has no item after it to read.
      if (pos >= end) items.push('');
      skipBlanks();
    }
  }
  return items;
}

// The protocol line for a post of these hard lines: empty for none (the relay
// drops an empty line), the one line as typed when it holds no comma (the
// relay passes such a line on unchanged, so quotes would reach everyone as
// quotes), and otherwise the comma list of the lines, which the relay turns
// back into exactly those lines.
export function postLine(lines) {
  if (lines.length === 0) return '';
  if (lines.length === 1 && !lines[0].includes(',')) return lines[0];
  return commaText(lines);
}

// The message text the relay makes of a received line: the lines of its comma
// list, each followed by CR LF, when it holds a comma, else the line itself.
export function messageText(line) {
  if (!line.includes(',')) return line;
  return commaItems(line)
    .map((item) => `${item}\r\n`)
    .join('');
}

// The text without the characters 0 to 32 at its ends; those inside stay.
export function trimBlanks(text) {
  let begin = 0;
  let end = text.length;
  while (begin < end && text.charCodeAt(begin) <= 32) begin += 1;
  while (end > begin && text.charCodeAt(end - 1) <= 32) end -= 1;
  return text.slice(begin, end);
}

// What the relay writes to every reader for a line from sender; each LF in it
// ends a wire line of its own.
export function relayedText(sender, line) {
  return sender + SENDER_SEPARATOR + trimBlanks(messageText(line));
}

// How far the longest line a reader meets in text, written with CR LF after
// it, is over the reader's limit: a reader counts the bytes before each LF,
// the CR included, so the CR after the last line counts too.
function writtenExcess(text) {
  const rows = text.split('\n');
  let excess = 0;
  rows.forEach((row, i) => {
    const read = utf8Length(row) + (i === rows.length - 1 ? 1 : 0);
    excess = Math.max(excess, read - READ_LIMIT);
  });
  return excess;
}

// By how many bytes a post does not fit, 0 when it does: the line itself over
// the relay's limit would cost the poster the connection, and a relay line
// for it over a reader's limit would cost every window client theirs.
export function postOverflow(sender, line) {
  if (line === '') return 0;
  return Math.max(writtenExcess(line), writtenExcess(relayedText(sender, line)));
}

// The window's own words for a post refused as too long.
export function tooLongText(excess) {
  return `This message is ${excess} ${excess === 1 ? 'byte' : 'bytes'} too long to send. Shorten it and post it again.`;
}

// The post of text by sender: the line to send (empty: nothing to send) and,
// when it does not fit, the error to show instead of sending it.
export function preparePost(sender, text) {
  const line = postLine(hardLines(text));
  const excess = postOverflow(sender, line);
  return { line, error: excess > 0 ? tooLongText(excess) : null };
}

// The longest login name this page lets the user pick, in characters.
export const NAME_MAX_CHARS = 64;

// A login name from what the user typed (or put in the address): a line
// break, NUL or other control character would end or spoil the login line, so
// each run of them is one space; blanks at the ends go, and the name is cut
// to NAME_MAX_CHARS characters. Empty when nothing is left.
export function cleanName(raw) {
  const flat = trimBlanks(wellFormed(raw).replace(/[\u0000-\u001f\u007f\u2028\u2029]+/g, ' '));
  return trimBlanks(Array.from(flat).slice(0, NAME_MAX_CHARS).join(''));
}
