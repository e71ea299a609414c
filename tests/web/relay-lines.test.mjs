import assert from 'node:assert/strict';
import { test } from 'node:test';

import { LineReader, splitSender } from '../../web/relay-lines.js';

const bytes = (...values) =>
  Uint8Array.from(values.flatMap((v) => (typeof v === 'string' ? [...Buffer.from(v, 'latin1')] : v)));

test('received bytes become lines, each decoded on its own', async (t) => {
  // [what, messages, the lines after each message]
  const cases = [
    ['one line', [bytes('hi\r\n')], [['hi']]],
    ['a batch of lines', [bytes('a\r\nb\r\n\r\nc\r\n')], [['a', 'b', '', 'c']]],
    ['a lone LF ends a line too', [bytes('a\nb\r\n')], [['a', 'b']]],
    ['a CR inside a line stays', [bytes('a\rb\r\r\n')], [['a\rb\r']]],
    ['a line cut short waits', [bytes('al'), bytes('ice: x\r'), bytes('\n')], [[], [], ['alice: x']]],
    ['UTF-8', [bytes([0xc3, 0xa9, 0xf0, 0x9f, 0x99, 0x82, 13, 10])], [['é🙂']]],
    ['an invalid byte is U+FFFD', [bytes([0x61, 0xe9, 0x62, 13, 10])], [['a\ufffdb']]],
    [
      'a sequence cut by the line end spoils no other line',
      [bytes([0xe2, 0x82, 13, 10, 0xac, 0x61, 13, 10])],
      [['\ufffd', '\ufffda']],
    ],
    ['a byte order mark is kept', [bytes([0xef, 0xbb, 0xbf, 0x78, 13, 10])], [['\ufeffx']]],
  ];
  for (const [what, messages, expected] of cases) {
    await t.test(what, () => {
      const reader = new LineReader();
      assert.deepEqual(messages.map((m) => reader.push(m.buffer)), expected);
    });
  }
});

test('a new connection forgets a line cut short', () => {
  const reader = new LineReader();
  reader.push(bytes('cut sh'));
  reader.reset();
  assert.deepEqual(reader.push(bytes('next\r\n')), ['next']);
});

test('the sender is what stands before the first ": "', () => {
  const cases = [
    ['alice: hi: there', { sender: 'alice', text: 'hi: there', system: false }],
    ['System: bob has just logged in.', { sender: 'System', text: 'bob has just logged in.', system: true }],
    ['Natterbx connection established...', { sender: null, text: 'Natterbx connection established...', system: false }],
    ['a:b', { sender: null, text: 'a:b', system: false }],
    [': x', { sender: null, text: ': x', system: false }],
    ['alice: ', { sender: 'alice', text: '', system: false }],
  ];
  for (const [line, split] of cases) assert.deepEqual(splitSender(line), split, line);
});
