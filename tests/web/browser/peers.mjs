// The real relay and the peers beside the page in the browser tests: a line
// client on the chat port and the desktop window (window_peer), each run as
// on a user's machine and read line by line.

import { spawn } from 'node:child_process';
import { connect } from 'node:net';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..');
export const RELAY = process.env.NB_RELAY ?? join(root, 'build', 'server', 'natterbox-relay');
export const WINDOW_PEER = process.env.NB_WINDOW_PEER ?? join(root, 'build', 'tests', 'app', 'window_peer');

// How long a wait for something the other side does may take before the
// test fails: generous, since the suite runs beside other builds and tests.
export const PATIENCE_MS = 20000;

export async function until(condition, what, ms = PATIENCE_MS) {
  const deadline = Date.now() + ms;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 20));
  }
}

// Calls onLine with each line of a UTF-8 stream, its CR LF or LF left out.
function readLines(stream, onLine) {
  let pending = '';
  stream.setEncoding('utf8');
  stream.on('data', (chunk) => {
    pending += chunk;
    let end;
    while ((end = pending.indexOf('\n')) >= 0) {
      onLine(pending.slice(0, end).replace(/\r$/, ''));
      pending = pending.slice(end + 1);
    }
  });
}

// Ends a child process and waits until it has gone.
async function stop(child, signal = 'SIGTERM') {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const exited = new Promise((r) => child.once('exit', r));
  child.kill(signal);
  await exited;
}

// natterbox-relay on loopback with the system's pick of ports: resolves to
// { chat, web, stop } once its standard error has said both ports.
export function startRelay() {
  const relay = spawn(RELAY, ['--port', '0', '--no-announce', '--web', '0', '--bind', '127.0.0.1'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
  relay.stdout.resume();
  return new Promise((resolve, reject) => {
    let said = '';
    relay.stderr.setEncoding('utf8');
    relay.stderr.on('data', (chunk) => {
      said += chunk;
      const chat = said.match(/^Listening on port (\d+)\n/m);
      const web = said.match(/^Web page on port (\d+)\n/m);
      if (chat && web) resolve({ chat: Number(chat[1]), web: Number(web[1]), stop: () => stop(relay) });
    });
    relay.on('error', reject);
    relay.on('exit', (code) => reject(new Error(`relay exited with ${code}: ${said}`)));
  });
}

// A line client on the chat port, logged in as name: lines() gives every
// line read so far. Text goes both ways in UTF-8, as the window's does.
export function lineClient(port, name) {
  const socket = connect(port, '127.0.0.1');
  const received = [];
  readLines(socket, (line) => received.push(line));
  const send = (line) => socket.write(Buffer.from(`${line}\r\n`, 'utf8'));
  send(name);
  return { lines: () => received, send, end: () => socket.destroy() };
}

// The desktop window connected in client mode to the relay's chat port, on
// Qt's offscreen platform: resolves to { name, lines, post, stop } once it
// has logged in. lines() gives every line its view has shown; post(lines)
// types the lines of one message and presses Post.
export function startWindowPeer(port) {
  const child = spawn(WINDOW_PEER, ['127.0.0.1', String(port)], {
    stdio: ['pipe', 'pipe', 'pipe'],
    env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' },
  });
  const shown = [];
  const said = []; // its standard error: Qt's warnings and the error boxes
  readLines(child.stdout, (line) => shown.push(line));
  return new Promise((resolve, reject) => {
    readLines(child.stderr, (line) => {
      const login = line.match(/^Logged in as (.*)$/);
      if (login) {
        resolve({
          name: login[1],
          lines: () => shown,
          // The texts of the error boxes the window has shown.
          errors: () => said.filter((l) => l.startsWith('Error box: ')),
          post: (lines) => child.stdin.write(`${JSON.stringify(lines)}\n`),
          // The end of its input closes the window, which logs out.
          stop: async () => {
            const exited = new Promise((r) => child.once('exit', r));
            child.stdin.end();
            const timer = setTimeout(() => child.kill('SIGKILL'), PATIENCE_MS);
            await exited;
            clearTimeout(timer);
          },
        });
      } else {
        said.push(line);
      }
    });
    child.on('error', reject);
    child.on('exit', (code) => reject(new Error(`window_peer exited with ${code}: ${said.join('\n')}`)));
  });
}
