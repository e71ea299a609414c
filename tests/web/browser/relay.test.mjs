// The page in headless Chromium against the real natterbox-relay --web 0:
// the relay serves the page under its security headers, the page logs in
// over the relay's WebSocket, and it chats with a line client on the chat
// port. Skipped where Chromium or the built relay is missing.
//
//   node --test tests/web/browser/relay.test.mjs
//
// NB_RELAY names the relay program (default: build/server/natterbox-relay).

import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync } from 'node:fs';
import { connect } from 'node:net';
import { dirname, join } from 'node:path';
import { after, before, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { haveChromium, launch } from './cdp.mjs';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
const RELAY = process.env.NB_RELAY ?? join(root, 'build', 'server', 'natterbox-relay');
const options = {
  skip: (!haveChromium && 'needs /usr/bin/chromium') || (!existsSync(RELAY) && `needs ${RELAY}`),
};
const rows = 'Array.from(document.querySelectorAll("#view .line"), (r) => r.textContent)';

let relay;
let ports;
let browser;
let page;
let bob;

// Resolves to the chat and web ports once the relay has said both.
function startRelay() {
  relay = spawn(RELAY, ['--port', '0', '--no-announce', '--web', '0', '--bind', '127.0.0.1'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  relay.stdout.resume();
  return new Promise((resolve, reject) => {
    let said = '';
    relay.stderr.setEncoding('utf8');
    relay.stderr.on('data', (chunk) => {
      said += chunk;
      const chat = said.match(/^Listening on port (\d+)\n/m);
      const web = said.match(/^Web page on port (\d+)\n/m);
      if (chat && web) resolve({ chat: Number(chat[1]), web: Number(web[1]) });
    });
    relay.on('exit', (code) => reject(new Error(`relay exited with ${code}: ${said}`)));
  });
}

// A line client on the chat port: lines() gives every line read so far.
function lineClient(port, name) {
  const socket = connect(port, '127.0.0.1');
  const received = [];
  let pending = '';
  socket.setEncoding('latin1');
  socket.on('data', (chunk) => {
    pending += chunk;
    let end;
    while ((end = pending.indexOf('\r\n')) >= 0) {
      received.push(pending.slice(0, end));
      pending = pending.slice(end + 2);
    }
  });
  socket.write(`${name}\r\n`);
  return { lines: () => received, send: (line) => socket.write(`${line}\r\n`), end: () => socket.destroy() };
}

async function until(condition, what, ms = 5000) {
  const deadline = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

before(async () => {
  if (options.skip) return;
  ports = await startRelay();
  browser = await launch();
  page = await browser.open(`http://127.0.0.1:${ports.web}/?name=alice`);
  await page.waitFor(`${rows}.includes("Welcome to the Natterbox.")`);
});

after(async () => {
  bob?.end();
  await browser?.quit();
  if (relay && relay.exitCode === null) {
    const exited = new Promise((r) => relay.on('exit', r));
    relay.kill('SIGTERM');
    await exited;
  }
});

test('the page logs in over the relay\'s WebSocket under its own policy', options, async () => {
  assert.equal(await page.evaluate('document.querySelector("#status").dataset.state'), 'connected');
  assert.equal(await page.evaluate(`${rows}.includes("System: alice has just logged in.")`), true);
  const response = await fetch(`http://127.0.0.1:${ports.web}/`);
  assert.match(response.headers.get('content-security-policy'), /connect-src 'self'/);
  assert.equal((await fetch(`http://127.0.0.1:${ports.web}/nothing`)).status, 404);
});

test('the page and a line client chat in one room, in one order', options, async () => {
  bob = lineClient(ports.chat, 'bob');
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
