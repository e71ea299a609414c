// The relay's lines as the page receives them: bytes in WebSocket messages,
// each line ended by LF (with a CR before it, which the line leaves out),
// split into lines and decoded for display, each exactly as it came,
// as the desktop window shows them.
//
// No DOM here: node's test runner imports this module as it is.

import { SENDER_SEPARATOR } from './post-text.js';

// The sender name of the relay's own notices.
export const SYSTEM_NAME = 'System';
// The relay's line to a client that has just logged in.
export const WELCOME = 'Welcome to the Natterbox.';

const LF = 10;
const CR = 13;

// Collects bytes and gives back every whole line as text. The relay's bytes
// are 8-bit text that need not be valid UTF-8: each line is decoded on its
// own, an invalid sequence showing as U+FFFD, so that a bad byte never spoils
// the next line. A byte order mark is kept, as anything else in a line is.
// A message normally holds whole lines; the bytes of a line cut short wait
// for the rest in the next message.
export class LineReader {
  #rest = new Uint8Array(0);

  #decoder = new TextDecoder('utf-8', { ignoreBOM: true });

  // The lines completed by bytes (an ArrayBuffer or a Uint8Array).
  push(bytes) {
    let data = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
    if (this.#rest.length > 0) {
      const joined = new Uint8Array(this.#rest.length + data.length);
      joined.set(this.#rest);
      joined.set(data, this.#rest.length);
      data = joined;
    }
    const lines = [];
    let start = 0;
    for (let lf = data.indexOf(LF); lf >= 0; lf = data.indexOf(LF, start)) {
      const end = lf > start && data[lf - 1] === CR ? lf - 1 : lf;
      lines.push(this.#decoder.decode(data.subarray(start, end)));
      start = lf + 1;
    }
    this.#rest = data.slice(start);
    return lines;
  }

  // Forgets a line cut short: a new connection starts with a new line.
  reset() {
    this.#rest = new Uint8Array(0);
  }
}

// A relay line is "SENDER: TEXT"; the greeting, and the further lines of a
// message typed on several lines, have no sender. The sender is what stands
// before the first ": " (null when nothing does); system says the relay's
// own notices.
export function splitSender(line) {
  const at = line.indexOf(SENDER_SEPARATOR);
  if (at <= 0) return { sender: null, text: line, system: false };
  const sender = line.slice(0, at);
  return { sender, text: line.slice(at + SENDER_SEPARATOR.length), system: sender === SYSTEM_NAME };
}
