// Headless Chromium driven over its DevTools pipe (file descriptors 3 and 4,
// one JSON message per NUL-ended chunk), so that no WebSocket client is
// needed on node's side.

import { spawn } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const CHROMIUM = '/usr/bin/chromium';
export const haveChromium = existsSync(CHROMIUM);
// Why a browser test cannot run here, or false. CI installs Chromium, so
// there a missing one fails the tests (launch throws) rather than skipping
// them unseen.
export const noChromium = !haveChromium && process.env.CI !== 'true' && `needs ${CHROMIUM}`;

// How long waitFor waits unless told: the suite runs beside builds and
// other tests, and a slow moment must not read as a fault.
const WAIT_MS = 20000;

export async function launch() {
  if (!haveChromium) throw new Error(`${CHROMIUM} is not installed`);
  const profile = mkdtempSync(join(tmpdir(), 'nb-chromium-'));
  const child = spawn(CHROMIUM, ['--headless', '--no-sandbox', '--disable-gpu',
    '--remote-debugging-pipe', `--user-data-dir=${profile}`, '--window-size=900,650', 'about:blank'],
  { stdio: ['ignore', 'ignore', 'ignore', 'pipe', 'pipe'] });
  const toBrowser = child.stdio[3];
  const fromBrowser = child.stdio[4];
  let nextId = 1;
  const waiting = new Map();
  const listeners = new Set();
  let pending = '';
  fromBrowser.setEncoding('utf8');
  fromBrowser.on('data', (chunk) => {
    pending += chunk;
    let end;
    while ((end = pending.indexOf('\0')) >= 0) {
      const message = JSON.parse(pending.slice(0, end));
      pending = pending.slice(end + 1);
      if (message.id !== undefined && waiting.has(message.id)) {
        const { resolve, reject } = waiting.get(message.id);
        waiting.delete(message.id);
        if (message.error) reject(new Error(`${message.error.message} ${message.error.data ?? ''}`));
        else resolve(message.result);
      } else {
        for (const listener of listeners) listener(message);
      }
    }
  });
  // A browser that dies fails what waits on it, rather than leaving the test
  // to hang until its time is up.
  let gone = null;
  child.on('exit', (code, signal) => {
    gone = new Error(`${CHROMIUM} exited (${signal ?? code})`);
    for (const { reject } of waiting.values()) reject(gone);
    waiting.clear();
  });
  toBrowser.on('error', () => {}); // a write after the exit; the exit says it
  const send = (method, params = {}, sessionId = undefined) => new Promise((resolve, reject) => {
    if (gone) {
      reject(gone);
      return;
    }
    const id = nextId;
    nextId += 1;
    waiting.set(id, { resolve, reject });
    toBrowser.write(`${JSON.stringify({ id, method, params, sessionId })}\0`);
  });

  // A new tab at url; evaluate runs an expression in it and gives its value.
  async function open(url) {
    const { targetId } = await send('Target.createTarget', { url: 'about:blank' });
    const { sessionId } = await send('Target.attachToTarget', { targetId, flatten: true });
    const call = (method, params) => send(method, params, sessionId);
    const dialogs = [];
    listeners.add((m) => {
      if (m.sessionId === sessionId && m.method === 'Page.javascriptDialogOpening') dialogs.push(m.params.message);
    });
    await call('Page.enable');
    await call('Page.navigate', { url });
    const evaluate = async (expression) => {
      const { result, exceptionDetails } = await call('Runtime.evaluate',
        { expression, awaitPromise: true, returnByValue: true });
      if (exceptionDetails) throw new Error(exceptionDetails.exception?.description ?? exceptionDetails.text);
      return result.value;
    };
    // Polls until the expression is truthy; its value.
    const waitFor = async (expression, ms = WAIT_MS) => {
      const deadline = Date.now() + ms;
      for (;;) {
        const value = await evaluate(expression).catch(() => undefined);
        if (value) return value;
        if (Date.now() > deadline) throw new Error(`timed out waiting for ${expression}`);
        await new Promise((r) => setTimeout(r, 50));
      }
    };
    const key = (keyName, modifiers = 0) => call('Input.dispatchKeyEvent', {
      type: 'keyDown', key: keyName, code: keyName, windowsVirtualKeyCode: keyName === 'Enter' ? 13 : 9,
      modifiers, text: keyName === 'Enter' && (modifiers & 2) === 0 ? '\r' : undefined,
    }).then(() => call('Input.dispatchKeyEvent', { type: 'keyUp', key: keyName, code: keyName, modifiers }));
    const type = (text) => call('Input.insertText', { text });
    const screenshot = async () => Buffer.from((await call('Page.captureScreenshot', { format: 'png' })).data, 'base64');
    const close = () => send('Target.closeTarget', { targetId });
    return { evaluate, waitFor, key, type, screenshot, dialogs, close, call };
  }

  async function quit() {
    await send('Browser.close').catch(() => {});
    await new Promise((r) => { if (gone) r(); else child.on('exit', r); });
    rmSync(profile, { recursive: true, force: true });
  }
  return { open, quit };
}
