// The page in headless Chromium against the mock relay: login, posting,
// received text kept as text, the newer-lines cue, the unread count and the
// reconnect. Skipped where Chromium is not installed, except in CI.

import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';

import { startMockRelay } from '../mock-relay.mjs';
import { launch, noChromium } from './cdp.mjs';
import { until } from './peers.mjs';

const SHIFT = 8;
const options = { skip: noChromium };
const rows = 'Array.from(document.querySelectorAll("#view .line"), (r) => r.textContent)';
const lastRow = `${rows}.at(-1)`;

let relay;
let browser;
let page;

before(async () => {
  if (noChromium) return;
  relay = await startMockRelay({ demo: true });
  browser = await launch();
  page = await browser.open(`http://127.0.0.1:${relay.port}/?name=alice`);
  await page.waitFor(`${rows}.includes("Welcome to the Natterbox.")`);
});

after(async () => {
  await browser?.quit();
  await relay?.close();
});

test('a name in the address logs in at once and the input has the focus', options, async () => {
  assert.deepEqual(relay.logins, ['alice']);
  assert.equal(await page.evaluate('document.querySelector("#status").dataset.state'), 'connected');
  assert.equal(await page.evaluate('document.activeElement.id'), 'input');
  assert.equal(await page.evaluate('localStorage.getItem("natterbox.name")'), 'alice');
});

test('received text shows as text, the sender set off', options, async () => {
  await page.waitFor(`${rows}.includes("bob: <img src=x onerror=alert(1)> stays text,")`);
  assert.equal(await page.evaluate(`${rows}.includes("<b>as does</b> this")`), true);
  assert.equal(await page.evaluate('document.querySelectorAll("#view img, #view b").length'), 0);
  assert.deepEqual(page.dialogs, []);
  assert.equal(await page.evaluate(`${rows}.includes("bob: an invalid byte: \\ufffd (Latin-1 é)")`), true);
  const notice = await page.evaluate(
    'Array.from(document.querySelectorAll("#view .system .sender"), (s) => s.textContent).length');
  assert.ok(notice >= 2);
});

test('Enter posts the text as the window would, Shift+Enter starts a new line', options, async () => {
  await page.type('hello, world');
  await page.key('Enter', SHIFT);
  await page.type('second line');
  assert.equal(await page.evaluate('document.querySelector("#input").value'), 'hello, world\nsecond line');
  await page.key('Enter');
  await page.waitFor(`${lastRow} === "second line"`);
  const shown = await page.evaluate(`${rows}.slice(-2)`);
  assert.deepEqual(shown, ['alice: hello, world', 'second line']);
  assert.equal(await page.evaluate('document.querySelector("#input").value'), '');
});

test('an over-long post is refused near the input and the text stays', options, async () => {
  const text = 'x'.repeat(16377);
  await page.evaluate(`document.querySelector("#input").value = "${text}"`);
  await page.key('Enter');
  assert.equal(await page.evaluate('document.querySelector("#post-error").textContent'),
    'This message is 1 byte too long to send. Shorten it and post it again.');
  assert.equal(await page.evaluate('document.querySelector("#input").value.length'), text.length);
  await page.evaluate('document.querySelector("#input").value = ""');
});

test('scrolled back, the cue says newer lines are below and goes to them', options, async () => {
  await page.evaluate(`document.querySelector("#input").value = ${JSON.stringify(
    Array.from({ length: 60 }, (_, i) => `filler ${i}`).join('\n'))}`);
  await page.key('Enter');
  await page.waitFor(`${lastRow} === "filler 59"`);
  assert.equal(await page.evaluate('document.querySelector("#newer").hidden'), true);
  await page.evaluate('document.querySelector("#view").scrollTop = 0');
  await page.waitFor('!document.querySelector("#newer").hidden');
  await page.type('one more');
  await page.key('Enter');
  await page.waitFor(`${lastRow} === "alice: one more"`);
  const view = 'document.querySelector("#view")';
  // Posting goes to the newest line, as the cue does.
  assert.equal(await page.evaluate(`${view}.scrollHeight - ${view}.scrollTop - ${view}.clientHeight < 5`), true);
  await page.evaluate(`${view}.scrollTop = 0`);
  await page.waitFor('!document.querySelector("#newer").hidden');
  await page.evaluate('document.querySelector("#newer").click()');
  await page.waitFor(`${view}.scrollHeight - ${view}.scrollTop - ${view}.clientHeight < 5`);
  assert.equal(await page.evaluate('document.querySelector("#newer").hidden'), true);
});

test('lines that arrive in a hidden tab are counted in its title', options, async () => {
  const setHidden = (hidden) => page.evaluate(`Object.defineProperty(document, "hidden",
    { value: ${hidden}, configurable: true }); document.dispatchEvent(new Event("visibilitychange"))`);
  await setHidden(true);
  await page.evaluate('document.querySelector("#input").value = "a\\nb"');
  await page.key('Enter');
  await page.waitFor('document.title === "(2) Natterbox"');
  await setHidden(false);
  assert.equal(await page.evaluate('document.title'), 'Natterbox');
});

test('a lost connection is said and the page logs in again by itself', options, async () => {
  relay.dropAll();
  await page.waitFor('document.querySelector("#status").dataset.state === "lost"');
  assert.match(await page.evaluate('document.querySelector("#status").textContent'), /Retrying in \d+ s/);
  assert.equal(await page.evaluate(lastRow), '* Connection lost.');
  await page.waitFor('document.querySelector("#status").dataset.state === "connected"', 8000);
  // The page is connected once its socket opens; its login line reaches the
  // relay after that.
  await until(() => relay.logins.length === 2, 'the login again at the relay');
  assert.deepEqual(relay.logins, ['alice', 'alice']);
});

test('without a name the page asks for one, then keeps it in the address', options, async () => {
  await page.evaluate('localStorage.clear()');
  const fresh = await browser.open(`http://127.0.0.1:${relay.port}/`);
  try {
    await fresh.waitFor('!document.querySelector("#name-form").hidden');
    assert.equal(await fresh.evaluate('document.activeElement.id'), 'name-input');
    await fresh.type('  carol ');
    await fresh.key('Enter');
    await fresh.waitFor('document.querySelector("#status").dataset.state === "connected"');
    assert.equal(await fresh.evaluate('location.search'), '?name=carol');
    assert.equal(await fresh.evaluate('document.activeElement.id'), 'input');
    await until(() => relay.logins.length === 3, "carol's login at the relay");
    assert.equal(relay.logins.at(-1), 'carol');
  } finally {
    await fresh.close();
  }
});
