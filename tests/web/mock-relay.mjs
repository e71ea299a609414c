// A stand-in for natterbox-relay's web side, for trying the page by hand and
// for looking at it in a headless browser: serves web/ with the relay's
// Content-Security-Policy and speaks the conversation over a WebSocket at
// /chat, with node's built-ins only. Loopback only.
//
//   node tests/web/mock-relay.mjs [--port 8080] [--demo]
//
// --demo: a made-up "bob" joins and says a few things after each login, so
// that a screenshot shows every kind of line. Tests start it with
// startMockRelay instead.

import { createHash } from 'node:crypto';
import { readFile } from 'node:fs/promises';
import { createServer } from 'node:http';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

import { messageText, trimBlanks } from '../../web/post-text.js';

const webDir = join(dirname(fileURLToPath(import.meta.url)), '..', '..', 'web');

const files = {
  '/': ['index.html', 'text/html; charset=utf-8'],
  '/chat.js': ['chat.js', 'text/javascript; charset=utf-8'],
  '/post-text.js': ['post-text.js', 'text/javascript; charset=utf-8'],
  '/relay-lines.js': ['relay-lines.js', 'text/javascript; charset=utf-8'],
  '/chat.css': ['chat.css', 'text/css; charset=utf-8'],
};
const CSP = "default-src 'none'; script-src 'self'; style-src 'self'; connect-src 'self'";

// Starts serving on 127.0.0.1:port (0: any free port). Resolves to the port,
// the names of the logins so far, dropAll() (ends every connection, as a
// relay that stops would) and close().
export function startMockRelay({ port = 0, demo = false } = {}) {
  const server = createServer(async (req, res) => {
    const path = new URL(req.url, 'http://x').pathname;
    const file = files[path];
    if (!file || req.method !== 'GET') {
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('Not found\n');
      return;
    }
    const body = await readFile(join(webDir, file[0]));
    res.writeHead(200, {
      'Content-Type': file[1],
      'Content-Security-Policy': CSP,
      'X-Content-Type-Options': 'nosniff',
      'Cache-Control': 'no-cache',
    });
    res.end(body);
  });

  const peers = new Set();
  const logins = [];

  function frame(opcode, payload) {
    const n = payload.length;
    const head = n < 126 ? Buffer.from([0x80 | opcode, n])
      : n < 65536 ? Buffer.from([0x80 | opcode, 126, n >> 8, n & 255])
        : Buffer.concat([Buffer.from([0x80 | opcode, 127]), (() => {
          const b = Buffer.alloc(8);
          b.writeBigUInt64BE(BigInt(n));
          return b;
        })()]);
    return Buffer.concat([head, payload]);
  }

  function sendLines(peer, text) {
    peer.socket.write(frame(2, Buffer.from(`${text.replace(/\r?\n/g, '\r\n')}\r\n`, 'latin1')));
  }

  function sendBytes(peer, bytes) {
    peer.socket.write(frame(2, bytes));
  }

  function broadcast(sender, line) {
    if (line === '') return;
    const text = `${sender}: ${trimBlanks(messageText(line))}`;
    const bytes = Buffer.from(`${text}\r\n`, 'utf8');
    for (const peer of peers) if (peer.name !== null) sendBytes(peer, bytes);
  }

  function onLine(peer, line) {
    if (peer.name === null) {
      peer.name = line;
      logins.push(line);
      broadcast('System', `${line} has just logged in.`);
      sendLines(peer, 'Welcome to the Natterbox.');
      if (demo) runDemo(peer);
    } else {
      broadcast(peer.name, line);
    }
  }

  function runDemo(peer) {
    const utf8 = (text) => Buffer.from(`${text}\r\n`, 'utf8');
    sendBytes(peer, Buffer.concat([
      utf8('System: bob has just logged in.'),
      utf8('bob: Hello there! Grüße aus Köln 🙂'),
      utf8('bob: A message typed on two lines:\r\nthe second one has no sender in front.'),
      utf8('bob: <img src=x onerror=alert(1)> stays text,\r\n<b>as does</b> this'),
      Buffer.from('bob: an invalid byte: '), Buffer.from([0xe9]), utf8(' (Latin-1 é)'),
      utf8(`bob: ${'a long line that wraps at the edge of the view, '.repeat(3)}`),
      utf8('System: bob has left the Gabworks.'),
    ]));
  }

  server.on('upgrade', (req, socket) => {
    if (new URL(req.url, 'http://x').pathname !== '/chat') {
      socket.end('HTTP/1.1 404 Not Found\r\n\r\n');
      return;
    }
    const accept = createHash('sha1')
      .update(`${req.headers['sec-websocket-key']}258EAFA5-E914-47DA-95CA-C5AB0DC85B11`)
      .digest('base64');
    socket.write('HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
      + `Sec-WebSocket-Accept: ${accept}\r\n\r\n`);
    const peer = { socket, name: null };
    peers.add(peer);
    sendLines(peer, 'Natterbx connection established...');
    let buffered = Buffer.alloc(0);
    let message = [];
    socket.on('data', (chunk) => {
      buffered = Buffer.concat([buffered, chunk]);
      for (;;) {
        if (buffered.length < 2) return;
        const fin = buffered[0] & 0x80;
        const opcode = buffered[0] & 0x0f;
        let length = buffered[1] & 0x7f;
        let at = 2;
        if (length === 126) {
          if (buffered.length < 4) return;
          length = buffered.readUInt16BE(2);
          at = 4;
        } else if (length === 127) {
          if (buffered.length < 10) return;
          length = Number(buffered.readBigUInt64BE(2));
          at = 10;
        }
        if (buffered.length < at + 4 + length) return;
        const mask = buffered.subarray(at, at + 4);
        const payload = Buffer.from(buffered.subarray(at + 4, at + 4 + length));
        for (let i = 0; i < payload.length; i += 1) payload[i] ^= mask[i % 4];
        buffered = buffered.subarray(at + 4 + length);
        if (opcode === 8) {
          socket.end(frame(8, Buffer.alloc(0)));
          return;
        }
        if (opcode === 9) {
          socket.write(frame(10, payload));
          continue;
        }
        if (opcode === 10) continue;
        message.push(payload);
        if (fin) {
          onLine(peer, Buffer.concat(message).toString('utf8'));
          message = [];
        }
      }
    });
    const leave = () => {
      if (!peers.delete(peer)) return;
      if (peer.name !== null) broadcast('System', `${peer.name} has left the Gabworks.`);
    };
    socket.on('close', leave);
    socket.on('error', leave);
  });

  const dropAll = () => {
    for (const peer of peers) peer.socket.destroy();
  };
  return new Promise((resolve) => {
    server.listen(port, '127.0.0.1', () => {
      resolve({
        port: server.address().port,
        logins,
        dropAll,
        close: () => {
          dropAll();
          server.closeAllConnections();
          return new Promise((done) => server.close(done));
        },
      });
    });
  });
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const args = process.argv.slice(2);
  const at = args.indexOf('--port');
  const relay = await startMockRelay({
    port: at >= 0 ? Number(args[at + 1]) : 8080,
    demo: args.includes('--demo'),
  });
  console.log(`mock relay: http://127.0.0.1:${relay.port}/`);
}
