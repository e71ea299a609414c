// The page, a line client and the desktop window chat through the real
// natterbox-relay, as three users on three kinds of client would: the page
// in headless Chromium, the line client on the chat port, the window
// (window_peer) on Qt's offscreen platform. What each types reaches the
// others as typed, and all three see the same lines in the same order.
// Skipped where Chromium (except in CI), the relay or window_peer is missing.
//
//   node --test tests/web/browser/three-peers.test.mjs
//
// NB_RELAY and NB_WINDOW_PEER name the programs (default: those in build/).

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, before, test } from 'node:test';

import { launch, noChromium } from './cdp.mjs';
import { RELAY, WINDOW_PEER, lineClient, startRelay, startWindowPeer, until } from './peers.mjs';

const SHIFT = 8;
const options = {
  skip: noChromium || (!existsSync(RELAY) && `needs ${RELAY}`)
    || (!existsSync(WINDOW_PEER) && `needs ${WINDOW_PEER}`),
};
const rows = 'Array.from(document.querySelectorAll("#view .line"), (r) => r.textContent)';

let relay;
let browser;
let bob;
let desktop;

before(async () => {
  if (options.skip) return;
  relay = await startRelay();
  browser = await launch();
});

after(async () => {
  bob?.end();
  await desktop?.stop();
  await browser?.quit();
  await relay?.stop();
});

// The lines after the first that is from; none while it has not come.
function linesAfter(lines, from) {
  const at = lines.indexOf(from);
  return at < 0 ? [] : lines.slice(at + 1);
}

test('the page, a line client and the window get each other\'s posts as typed, in one order', options, async () => {
  // A fresh browser profile remembers no name, so the page asks for one.
  const page = await browser.open(`http://127.0.0.1:${relay.web}/`);
  await page.waitFor('!document.querySelector("#name-form").hidden');
  await page.type('alice');
  await page.key('Enter');
  await page.waitFor(`${rows}.includes("Welcome to the Natterbox.")`);
  assert.equal(await page.evaluate('location.search'), '?name=alice');

  bob = lineClient(relay.chat, 'bob');
  await until(() => bob.lines().includes('Welcome to the Natterbox.'), "bob's welcome");
  desktop = await startWindowPeer(relay.chat);
  // The others get the window's login notice; the window gets it too, then
  // its welcome. From there on every line goes to all three alike.
  const joined = `System: ${desktop.name} has just logged in.`;
  const welcome = 'Welcome to the Natterbox.';
  await until(() => bob.lines().includes(joined), 'the window\'s login at bob');
  await until(() => desktop.lines().includes(welcome), 'the welcome in the window');
  await page.waitFor(`${rows}.includes(${JSON.stringify(joined)})`);

  // All post at once; whatever order the relay takes them in, everyone sees.
  const posts = [
    ['alice: héllo, wörld'],
    ['alice: zwei Zeilen, die erste', 'and "the second"'],
    ['bob: grüße from the line client'],
    [`${desktop.name}: from the window, typed`, 'on two lines ✓'],
  ];
  const fromPage = async () => {
    await page.type('héllo, wörld');
    await page.key('Enter');
    await page.type('zwei Zeilen, die erste');
    await page.key('Enter', SHIFT);
    await page.type('and "the second"');
    await page.key('Enter');
  };
  bob.send('grüße from the line client');
  desktop.post(['from the window, typed', 'on two lines ✓']);
  await fromPage();

  const count = posts.flat().length;
  await until(() => linesAfter(bob.lines(), joined).length >= count, 'every post at bob');
  await until(() => linesAfter(desktop.lines(), welcome).length >= count, 'every post in the window');
  await page.waitFor(`${rows}.length - ${rows}.indexOf(${JSON.stringify(joined)}) > ${count}`);

  const atBob = linesAfter(bob.lines(), joined);
  assert.deepEqual(linesAfter(await page.evaluate(rows), joined), atBob, 'the page against the wire');
  assert.deepEqual(linesAfter(desktop.lines(), welcome), atBob, 'the window against the wire');
  // Each post whole and as typed; the page's two in the order it sent them.
  const starts = posts.map((post) => atBob.indexOf(post[0]));
  posts.forEach((post, i) => assert.deepEqual(atBob.slice(starts[i], starts[i] + post.length), post));
  assert.equal(atBob.length, count);
  assert.ok(starts[0] < starts[1], atBob.join('\n'));
  assert.deepEqual(page.dialogs, []);
  assert.deepEqual(desktop.errors(), []);
});
