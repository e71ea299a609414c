// Makes the README's screenshot of the chat page (./dev screenshot): the page
// from the real relay in headless Chromium, in the middle of a conversation
// with two line clients, one of whom posts a message of two lines.
//
//   node tests/web/browser/screenshot.mjs docs/web.png
//
// NB_RELAY names the relay program (default: build/server/natterbox-relay).

import { writeFileSync } from 'node:fs';

import { launch } from './cdp.mjs';
import { lineClient, startRelay, until } from './peers.mjs';

const out = process.argv[2];
if (!out) {
  console.error('usage: node screenshot.mjs OUTPUT.png');
  process.exit(2);
}

const rows = 'Array.from(document.querySelectorAll("#view .line"), (r) => r.textContent)';
const SHIFT = 8;

const relay = await startRelay();
const browser = await launch();
const people = [];
try {
  const page = await browser.open(`http://127.0.0.1:${relay.web}/?name=alice`);
  // A desktop window's width, where the page's layout has room to breathe.
  await page.call('Emulation.setDeviceMetricsOverride',
    { width: 720, height: 480, deviceScaleFactor: 1, mobile: false });
  await page.waitFor(`${rows}.includes("Welcome to the Natterbox.")`);
  const shows = (line) => page.waitFor(`${rows}.includes(${JSON.stringify(line)})`);

  const join = async (name) => {
    const person = lineClient(relay.chat, name);
    people.push(person);
    await until(() => person.lines().includes('Welcome to the Natterbox.'), `${name}'s welcome`);
    return person;
  };
  const bob = await join('bob');
  bob.send('morning! who is in today?');
  await shows('bob: morning! who is in today?');
  const carol = await join('carol');
  // A line client says a comma list to post a message of several lines.
  carol.send('"I am, from ten","the build machine is free after lunch"');
  await shows('the build machine is free after lunch');
  await page.type('Me too, see you at the stand-up.');
  await page.key('Enter', SHIFT);
  await page.type("I'll bring the release notes.");
  await page.key('Enter');
  await shows("I'll bring the release notes.");
  bob.send('sounds good');
  await shows('bob: sounds good');
  people.pop().end();
  await shows('System: carol has left the Gabworks.');
  await page.type('Anyone for lunch at noon?');
  writeFileSync(out, await page.screenshot());
} finally {
  for (const person of people) person.end();
  await browser.quit();
  await relay.stop();
}
