// The page in headless Chromium against the real natterbox-relay --web 0:
// the relay serves the page under its security headers, the page logs in
// over the relay's WebSocket, and it chats with a line client on the chat
// port. Skipped where Chromium (except in CI) or the built relay is missing.
//
//   node --test tests/web/browser/relay.test.mjs
//
// NB_RELAY names the relay program (default: build/server/natterbox-relay).

import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { after, before, test } from 'node:test';

import { launch, noChromium } from './cdp.mjs';
import { RELAY, lineClient, startRelay, until } from './peers.mjs';

const options = { skip: noChromium || (!existsSync(RELAY) && `needs ${RELAY}`) };
const rows = 'Array.from(document.querySelectorAll("#view .line"), (r) => r.textContent)';

let relay;
let browser;
let page;
let bob;

before(async () => {
  if (options.skip) return;
  relay = await startRelay();
  browser = await launch();
  page = await browser.open(`http://127.0.0.1:${relay.web}/?name=alice`);
  await page.waitFor(`${rows}.includes("Welcome to the Natterbox.")`);
});

after(async () => {
  bob?.end();
  await browser?.quit();
  await relay?.stop();
});

test('the page logs in over the relay\'s WebSocket under its own policy', options, async () => {
  assert.equal(await page.evaluate('document.querySelector("#status").dataset.state'), 'connected');
  assert.equal(await page.evaluate(`${rows}.includes("System: alice has just logged in.")`), true);
  const response = await fetch(`http://127.0.0.1:${relay.web}/`);
  assert.match(response.headers.get('content-security-policy'), /connect-src 'self'/);
  assert.equal((await fetch(`http://127.0.0.1:${relay.web}/nothing`)).status, 404);
});

test('the page and a line client chat in one room, in one order', options, async () => {
  bob = lineClient(relay.chat, 'bob');
  await until(() => bob.lines().includes('Welcome to the Natterbox.'), "bob's welcome");
  await page.waitFor(`${rows}.includes("System: bob has just logged in.")`);
  await page.type('hello from the page');
  await page.key('Enter');
  await until(() => bob.lines().includes('alice: hello from the page'), 'the page\'s line at bob');
  bob.send('hi, browser');
  await page.waitFor(`${rows}.at(-1) === "browser"`);
  const shown = await page.evaluate(`${rows}.slice(-3)`);
  assert.deepEqual(shown, ['alice: hello from the page', 'bob: hi', 'browser']);
  assert.deepEqual(bob.lines().slice(-3), shown);
});

test('the others see the page leave when it is closed', options, async () => {
  await page.close();
  await until(() => bob.lines().includes('System: alice has left the Gabworks.'), 'the leave notice');
});
