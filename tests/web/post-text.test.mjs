// The page's posting against the desktop window's: post-cases.json holds what
// the window's own code sends and says for each text (remade by
// fixture/make-post-cases.mjs).

import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import { test } from 'node:test';

import {
  cleanName,
  commaItems,
  commaText,
  hardLines,
  postOverflow,
  preparePost,
  relayedText,
} from '../../web/post-text.js';
import { expand } from './fixture/pieces.mjs';

const windowCases = JSON.parse(readFileSync(new URL('./post-cases.json', import.meta.url)));

test('a post goes out and is refused exactly as from the window', async (t) => {
  for (const c of windowCases) {
    await t.test(c.what, () => {
      const text = expand(c.text);
      const line = expand(c.line);
      const post = preparePost(c.sender, text);
      assert.equal(post.line, line);
      assert.equal(post.error, c.error);
      assert.equal(postOverflow(c.sender, line), c.overflow);
      if (line !== '') assert.equal(relayedText(c.sender, line), expand(c.relayed));
    });
  }
});

test('a NUL, which the relay takes in no line, is dropped from a post', () => {
  assert.deepEqual(hardLines('a\0b\n\0'), ['ab']);
  assert.equal(preparePost('alice', '\0').line, '');
});

// The relay's lists, as its own tests have them.
test('comma lists are written and read as the relay does', async (t) => {
  const written = [
    [[], ''],
    [[''], '""'],
    [['a', ''], 'a,'],
    [['', ''], ','],
    [['x"y'], '"x""y"'],
    [['"a'], '"""a"'],
    [['\u0001', '!', ' '], '"\u0001",!," "'],
    [['\u007f\u0080'], '\u007f\u0080'],
  ];
  await t.test('written', () => {
    for (const [items, text] of written) assert.equal(commaText(items), text, JSON.stringify(items));
  });
  const read = [
    ['', []],
    [' \t\r\n ', []],
    ['""', ['']],
    ['a b', ['a', 'b']],
    ['a , b', ['a', 'b']],
    ['a,', ['a', '']],
    ['a ,', ['a', '']],
    ['a, ', ['a']],
    [' ,a', ['', 'a']],
    [',,', ['', '', '']],
    ['"a\r\n,b"', ['a\r\n,b']],
    ['"a"b', ['a', 'b']],
    ['ab"cd', ['ab"cd']],
    ['""""', ['"']],
    ['"a,b', ['a,b']],
    ['"a""b', ['a"b']],
    ['"', ['']],
    ['name: hello, world', ['name:', 'hello', 'world']],
    ['a\0b,\0', ['a\0b', '\0']],
  ];
  await t.test('read', () => {
    for (const [text, items] of read) assert.deepEqual(commaItems(text), items, JSON.stringify(text));
  });
});

test('a login name is one clean line of at most 64 characters', () => {
  const cases = [
    ['alice', 'alice'],
    ['  bob \t', 'bob'],
    ['a\r\nb', 'a b'],
    ['a\0\u2028b', 'a b'],
    ['\n \n', ''],
    ['x\ud800', 'x\ufffd'],
    ['🙂'.repeat(70), '🙂'.repeat(64)],
    [`${'a'.repeat(63)} b`, 'a'.repeat(63)],
  ];
  for (const [raw, name] of cases) assert.equal(cleanName(raw), name, JSON.stringify(raw));
});
