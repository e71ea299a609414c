// The chat page: logs in to the relay that serves it over a WebSocket at
// /chat, shows the conversation line by line, and posts what the user types
// the way the desktop window does (post-text.js).

import { cleanName, preparePost } from './post-text.js';
import { LineReader, WELCOME, splitSender } from './relay-lines.js';

// The most lines the view keeps. The window keeps 100,000; every line here is
// a few DOM nodes, which cost far more than a row of text, so a tenth of that.
const MAX_LINES = 10000;
// Reconnects wait 1, 2, 4 ... seconds, never more than this.
const MAX_RETRY_SECONDS = 30;
const NAME_KEY = 'natterbox.name';
const TITLE = 'Natterbox';
// How close to the bottom still counts as showing the newest line, in pixels:
// rounding of fractional scroll positions is not scrolling back.
const END_SLACK = 4;

const $ = (id) => document.getElementById(id);
const statusBox = $('status');
const statusText = $('status-text');
const countdown = $('countdown');
const retryButton = $('retry');
const changeNameButton = $('change-name');
const nameShown = $('name-shown');
const nameForm = $('name-form');
const nameInput = $('name-input');
const nameError = $('name-error');
const nameCancel = $('name-cancel');
const chat = $('chat');
const view = $('view');
const newer = $('newer');
const postForm = $('post-form');
const input = $('input');
const postError = $('post-error');

let name = '';
let socket = null;
let reader = new LineReader();
let failures = 0; // connects in a row that did not get as far as the welcome
let everConnected = false;
let retryTimer = 0;
let countdownTimer = 0;
let following = true; // the view shows its newest line and keeps it in sight
let unread = 0;

// ---- The name ----

function storedName() {
  try {
    return localStorage.getItem(NAME_KEY) ?? '';
  } catch {
    return ''; // storage turned off: the user picks the name each time
  }
}

function rememberName(chosen) {
  try {
    localStorage.setItem(NAME_KEY, chosen);
  } catch {
    // Not remembered; the address still carries it.
  }
  // The address says the name, so that a bookmark of the page logs in with it.
  const url = new URL(window.location.href);
  url.searchParams.set('name', chosen);
  window.history.replaceState(null, '', url);
}

function askForName() {
  nameInput.value = name;
  nameError.textContent = '';
  nameCancel.hidden = name === '';
  nameForm.hidden = false;
  chat.hidden = true;
  nameInput.focus();
}

function useName(chosen) {
  const changed = chosen !== name;
  name = chosen;
  rememberName(chosen);
  nameShown.textContent = chosen;
  changeNameButton.hidden = false;
  nameForm.hidden = true;
  chat.hidden = false;
  if (changed) connectNow();
  scrollToEnd();
  input.focus();
}

nameForm.addEventListener('submit', (event) => {
  event.preventDefault();
  const chosen = cleanName(nameInput.value);
  if (chosen === '') {
    nameError.textContent = 'Type a name to join with.';
    nameInput.focus();
    return;
  }
  useName(chosen);
});

nameCancel.addEventListener('click', () => {
  nameForm.hidden = true;
  chat.hidden = false;
  input.focus();
});

changeNameButton.addEventListener('click', askForName);

// ---- The connection ----

function chatUrl() {
  const scheme = window.location.protocol === 'https:' ? 'wss:' : 'ws:';
  return `${scheme}//${window.location.host}/chat`;
}

function setStatus(state, text) {
  statusBox.dataset.state = state;
  statusText.textContent = text;
  countdown.textContent = '';
  retryButton.hidden = state !== 'lost';
}

function stopRetrying() {
  clearTimeout(retryTimer);
  clearInterval(countdownTimer);
  retryTimer = 0;
  countdownTimer = 0;
}

// Opens a new connection at once, dropping any there is: for a new name, for
// "Retry now", and when a retry is due.
function connectNow() {
  stopRetrying();
  if (socket) {
    const old = socket;
    socket = null; // its close is no loss to report
    old.close();
  }
  reader = new LineReader();
  setStatus('connecting', `Connecting to ${window.location.host}…`);
  let ws;
  try {
    ws = new WebSocket(chatUrl());
  } catch (failure) {
    addLocal(`* Cannot connect: ${failure.message}`);
    retryLater();
    return;
  }
  ws.binaryType = 'arraybuffer';
  socket = ws;
  ws.addEventListener('open', () => {
    if (socket !== ws) return;
    // The login line is the first thing the relay reads.
    ws.send(name);
    everConnected = true;
    setStatus('connected', `Connected as ${name}`);
  });
  ws.addEventListener('message', (event) => {
    if (socket !== ws) return;
    const data = typeof event.data === 'string' ? new TextEncoder().encode(event.data) : event.data;
    const lines = reader.push(data);
    // Logged in: the next loss starts the waits from the shortest again.
    if (lines.includes(WELCOME)) failures = 0;
    addLines(lines);
  });
  ws.addEventListener('close', () => {
    if (socket !== ws) return;
    socket = null;
    const wasOpen = statusBox.dataset.state === 'connected';
    if (wasOpen) addLocal('* Connection lost.');
    else if (!everConnected && failures === 0) addLocal(`* Cannot reach the relay at ${window.location.host}.`);
    retryLater();
  });
}

function retryLater() {
  const seconds = Math.min(2 ** failures, MAX_RETRY_SECONDS);
  failures += 1;
  const due = Date.now() + seconds * 1000;
  setStatus('lost', everConnected ? 'Connection lost.' : 'Not connected.');
  const tick = () => {
    const left = Math.max(1, Math.ceil((due - Date.now()) / 1000));
    countdown.textContent = `Retrying in ${left} s.`;
  };
  tick();
  countdownTimer = setInterval(tick, 1000);
  retryTimer = setTimeout(connectNow, seconds * 1000);
}

retryButton.addEventListener('click', () => {
  connectNow();
  input.focus();
});

// Back on the network: no reason to sit out the rest of the wait.
window.addEventListener('online', () => {
  if (name !== '' && retryTimer !== 0) connectNow();
});

// ---- The conversation ----

function showsEnd() {
  return view.scrollHeight - view.scrollTop - view.clientHeight <= END_SLACK;
}

function scrollToEnd() {
  view.scrollTop = view.scrollHeight;
  following = true;
  newer.hidden = true;
}

// A line's row. Text from the relay only ever goes in as text, never as HTML.
function lineRow(line) {
  const row = document.createElement('div');
  row.className = 'line';
  const { sender, text, system } = splitSender(line);
  if (sender === null) {
    row.textContent = line;
  } else {
    const who = document.createElement('span');
    who.className = 'sender';
    who.textContent = sender;
    // The separator stays, so that a copied line reads as it came.
    row.append(who, document.createTextNode(`: ${text}`));
    if (system) row.classList.add('system');
  }
  return row;
}

function addRows(rows) {
  if (rows.length === 0) return;
  const fragment = document.createDocumentFragment();
  for (const row of rows) fragment.appendChild(row);
  view.appendChild(fragment);
  dropOldestRows();
  if (following) scrollToEnd();
  else newer.hidden = false;
}

// Keeps the view within MAX_LINES; someone reading further back keeps the
// same lines in sight as the top ones go.
function dropOldestRows() {
  const excess = view.childElementCount - MAX_LINES;
  if (excess <= 0) return;
  const before = view.scrollHeight;
  for (let i = 0; i < excess; i += 1) view.firstElementChild.remove();
  if (!following) view.scrollTop -= before - view.scrollHeight;
}

function addLines(lines) {
  addRows(lines.map(lineRow));
  if (lines.length > 0 && document.hidden) {
    unread += lines.length;
    document.title = `(${unread}) ${TITLE}`;
  }
}

// The page's own note to its user, sent to nobody.
function addLocal(text) {
  const row = document.createElement('div');
  row.className = 'line local';
  row.textContent = text;
  addRows([row]);
}

view.addEventListener('scroll', () => {
  following = showsEnd();
  newer.hidden = following;
});

// A view that shows its newest line keeps it in sight when it changes size
// (a phone's keyboard, a taller input, a turned screen).
new ResizeObserver(() => {
  if (following) scrollToEnd();
}).observe(view);

newer.addEventListener('click', () => {
  const hadFocus = document.activeElement === newer;
  scrollToEnd();
  // The button is gone; the focus goes where the user types.
  if (hadFocus) input.focus();
});

document.addEventListener('visibilitychange', () => {
  if (document.hidden) return;
  unread = 0;
  document.title = TITLE;
});

// ---- Posting ----

function post() {
  const { line, error } = preparePost(name, input.value);
  if (error !== null) {
    // The text stays for the user to shorten.
    postError.textContent = error;
    return;
  }
  if (line === '') {
    // Nothing to say: the relay would drop an empty line anyway.
    input.value = '';
    postError.textContent = '';
    return;
  }
  if (!socket || socket.readyState !== WebSocket.OPEN) {
    postError.textContent = 'Not connected. The text stays here; post it again once connected.';
    return;
  }
  socket.send(line);
  input.value = '';
  postError.textContent = '';
  // The post comes back from the relay; the user looks for it at the end.
  scrollToEnd();
  input.focus();
}

postForm.addEventListener('submit', (event) => {
  event.preventDefault();
  post();
});

input.addEventListener('keydown', (event) => {
  if (event.key !== 'Enter' || event.isComposing) return;
  // As in the window: Ctrl+Enter starts a new line too, Alt+Enter does nothing.
  if (event.ctrlKey && !event.shiftKey && !event.altKey) {
    event.preventDefault();
    input.setRangeText('\n', input.selectionStart, input.selectionEnd, 'end');
    return;
  }
  if (event.shiftKey || event.altKey || event.ctrlKey || event.metaKey) return;
  event.preventDefault();
  post();
});

// ---- Start ----

const fromAddress = cleanName(new URLSearchParams(window.location.search).get('name') ?? '');
const start = fromAddress || cleanName(storedName());
if (start === '') askForName();
else useName(start);
