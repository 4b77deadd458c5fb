// The studio's requests and live state. Every failure is shown in words.
export const BAR = 302400, STEP = 18900, SECOND = 176400;

export const $ = (id) => document.getElementById(id);

export function showError(message) {
  const box = document.createElement('div');
  box.textContent = message;
  const close = document.createElement('button');
  close.textContent = 'dismiss';
  close.onclick = () => box.remove();
  box.append(close);
  $('errors').append(box);
  while ($('errors').children.length > 4) $('errors').firstChild.remove();
}

export async function api(method, path, body) {
  const init = { method, headers: {} };
  if (body !== undefined) {
    init.headers['Content-Type'] = 'application/json';
    init.body = JSON.stringify(body);
  }
  let res;
  try {
    res = await fetch(path, init);
  } catch (e) {
    showError('the studio does not answer: is kvo studio still running?');
    throw e;
  }
  const answer = await res.json().catch(() => ({ error: `${res.status} ${res.statusText}` }));
  if (!res.ok) {
    showError(answer.error || `${res.status} ${res.statusText}`);
    throw new Error(answer.error);
  }
  return answer;
}

// The server's events, about 30 a second; each view listens.
export const live = { state: {}, listeners: [] };
export function onLive(f) { live.listeners.push(f); }

let shownMessages = 0;
export function connectLive() {
  const events = new EventSource('/api/events');
  events.onmessage = (e) => {
    live.state = JSON.parse(e.data);
    for (const f of live.listeners) f(live.state);
    const m = live.state.messages || [];
    for (; shownMessages < m.length; ++shownMessages) showError(m[shownMessages]);
  };
  events.onerror = () => { if (events.readyState === EventSource.CLOSED) showError('the live state stopped: is kvo studio still running?'); };
}

export function barStep(bytes) {
  const bar = Math.floor(bytes / BAR);
  return `${bar}:${Math.floor((bytes - bar * BAR) / STEP)}`;
}

export function fillSelect(select, names, keep) {
  const was = keep ?? select.value;
  select.replaceChildren(...names.map((n) => new Option(n, n)));
  if (names.includes(was)) select.value = was;
}

export let files = { sounds: [], arrangements: [], patterns: [], takes: [] };
const fileListeners = [];
export function onFiles(f) { fileListeners.push(f); }
export async function refreshFiles() {
  files = await api('GET', '/api/files');
  $('folder').textContent = files.folder;
  for (const f of fileListeners) f(files);
}
