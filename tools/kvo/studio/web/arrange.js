// Arrange: the arrangement's 16 lanes with their clips and waveforms, the
// ruler in bars and seconds, the play cursor, and the editing.
import { $, api, onLive, onFiles, fillSelect, barStep, refreshFiles, showError, BAR, STEP, SECOND, files } from './api.js';

const HEAD = 214, LANE_H = 43, EDGE = 6;
const PLACES = ['centre', 'left', 'right', 'mute'];
export const state = { name: '', arrangement: null, sounds: {}, end: 0, selected: -1, from: 0, cursor: 0 };
let pxPerBar = 220, drag = null;

const px = (bytes) => (bytes / BAR) * pxPerBar;
const clipLength = (c) => c.length > 0 ? c.length : Math.max(0, (state.sounds[c.file]?.length ?? 0) - c.skip);
const totalBars = () => Math.max(4, Math.ceil(Math.max(state.end, state.cursor) / BAR) + 2);

function emptyArrangement() {
  return { end: 0, placement: Array(16).fill(-1), volume: Array(16).fill(-1), clips: [] };
}

const keyOf = (c) => c && `${c.track} ${c.pair} ${c.start} ${c.file} ${c.length} ${c.skip} ${c.gain}`;

function take(answer) {
  // The server sorts the clips: the selection follows its clip.
  const selected = keyOf(state.arrangement?.clips[state.selected]);
  state.arrangement = answer.arrangement;
  state.sounds = answer.sounds;
  state.end = answer.end;
  state.selected = state.arrangement.clips.findIndex((c) => keyOf(c) === selected);
  draw();
}

// Every edit goes to the server, which checks it whole and answers the
// result; the lanes take no new edit until it has.
export async function commit(arrangement) {
  state.busy = true;
  try {
    take(await api('PUT', '/api/arrangement', { arrangement }));
  } finally {
    state.busy = false;
  }
}

export async function open(name) {
  take(await api('GET', `/api/arrangement?name=${encodeURIComponent(name)}`));
  state.name = name;
  state.selected = -1;
  $('arr-name').value = name;
  $('arr-info').textContent = name;
}

export async function openFirst() {
  const name = files.arrangements.includes('demo.arr') ? 'demo.arr' : files.arrangements[0];
  if (name) await open(name);
  else await commit(emptyArrangement());
}

function buildLanes() {
  const lanes = [];
  for (let t = 0; t < 16; ++t) {
    const lane = document.createElement('div');
    lane.className = 'lane';
    lane.dataset.track = t;
    const head = document.createElement('div');
    head.className = 'lane-head';
    const place = document.createElement('select');
    place.append(new Option('default', -1), ...PLACES.map((p, i) => new Option(p, i)));
    place.className = 'place';
    place.onchange = () => {
      const a = structuredClone(state.arrangement);
      a.placement[t] = Number(place.value);
      commit(a);
    };
    const vol = document.createElement('input');
    vol.type = 'range'; vol.min = 0; vol.max = 32767; vol.className = 'volume';
    const out = document.createElement('output');
    vol.oninput = () => { out.textContent = vol.value; };
    vol.onchange = () => {
      const a = structuredClone(state.arrangement);
      a.volume[t] = Number(vol.value);
      commit(a);
    };
    const label = document.createElement('b');
    label.textContent = t;
    head.append(label, place, vol, out);
    const canvas = document.createElement('canvas');
    canvas.height = LANE_H;
    canvas.onmousedown = (e) => pressLane(t, e);
    lane.append(head, canvas);
    lanes.push(lane);
  }
  $('arr-lanes').replaceChildren(...lanes);
}

function clipAt(track, x) {
  const clips = state.arrangement.clips;
  for (let i = clips.length - 1; i >= 0; --i) {
    const c = clips[i];
    if (c.track !== track && c.pair !== track) continue;
    const l = px(c.start), r = px(c.start + clipLength(c));
    if (x >= l && x <= r + 2) return { index: i, edge: x >= r - EDGE ? 'right' : x <= l + EDGE && r - l > 3 * EDGE ? 'left' : '' };
  }
  return null;
}

function pressLane(track, e) {
  if (state.busy) return;
  const x = e.offsetX;
  const hit = clipAt(track, x);
  if (!hit) {
    const file = $('arr-sound').value;
    if (!file) return;
    const a = structuredClone(state.arrangement);
    a.clips.push({ track, pair: -1, start: Math.floor((x / pxPerBar) * 16) * STEP, file, length: 0, skip: 0, gain: 256 });
    state.selected = -1;
    commit(a);
    return;
  }
  state.selected = hit.index;
  const c = state.arrangement.clips[hit.index];
  drag = { index: hit.index, trim: hit.edge, x0: x, start: c.start, skip: c.skip, length: clipLength(c), moved: false,
    lane: track, track: c.track, pair: c.pair };
  draw();
  const move = (m) => {
    const dx = m.clientX - e.clientX;
    const c2 = state.arrangement.clips[drag.index];
    const steps = Math.round(((dx / pxPerBar) * BAR) / STEP);
    if (drag.trim === 'right') {
      c2.length = Math.max(STEP, Math.round((drag.length + (dx / pxPerBar) * BAR) / STEP) * STEP);
    } else if (drag.trim === 'left') {
      // The start moves on the grid, the sound under it stays where it was.
      const d = Math.max(-Math.min(drag.start, drag.skip), Math.min(steps * STEP, Math.floor((drag.length - 1) / STEP) * STEP));
      c2.start = drag.start + d;
      c2.skip = drag.skip + d;
      c2.length = drag.length - d;
    } else c2.start = Math.max(0, drag.start + steps * STEP);
    const lane = document.elementFromPoint(m.clientX, m.clientY)?.closest('.lane');
    if (!drag.trim && lane) {
      // A pair moves with both its tracks.
      const d = Number(lane.dataset.track) - drag.lane;
      const ok = (t) => t + d >= 0 && t + d < 16;
      if (ok(drag.track) && (drag.pair < 0 || ok(drag.pair))) {
        c2.track = drag.track + d;
        if (drag.pair >= 0) c2.pair = drag.pair + d;
      }
    }
    drag.moved = true;
    draw();
  };
  const up = () => {
    window.removeEventListener('mousemove', move);
    window.removeEventListener('mouseup', up);
    const moved = drag.moved;
    drag = null;
    if (moved) commit(state.arrangement).catch(() => open(state.name));
  };
  window.addEventListener('mousemove', move);
  window.addEventListener('mouseup', up);
}

export async function removeSelected() {
  if (state.selected < 0) return;
  const a = structuredClone(state.arrangement);
  a.clips.splice(state.selected, 1);
  state.selected = -1;
  await commit(a);
}

function drawRuler(width) {
  const r = $('arr-ruler');
  r.width = width;
  const g = r.getContext('2d');
  g.fillStyle = '#1f232b'; g.fillRect(0, 0, width, r.height);
  g.font = '11px system-ui'; g.textBaseline = 'top';
  for (let b = 0; b <= totalBars(); ++b) {
    const x = b * pxPerBar;
    g.fillStyle = '#8a93a3'; g.fillRect(x, 0, 1, r.height);
    g.fillStyle = '#e4e7ec'; g.fillText(`${b}`, x + 3, 2);
    g.fillStyle = '#8a93a3'; g.fillText(`${((b * BAR) / SECOND).toFixed(2)} s`, x + 3, 18);
    for (let s = 1; s < 16; ++s) g.fillRect(x + (s * pxPerBar) / 16, s % 4 ? 28 : 22, 1, 12);
  }
  g.fillStyle = '#f0a030';
  g.beginPath(); const f = px(state.from); g.moveTo(f, 34); g.lineTo(f - 6, 24); g.lineTo(f + 6, 24); g.fill();
  if ($('arr-loop').checked) {
    g.fillStyle = 'rgba(240,160,48,0.25)';
    const l = Number($('arr-loop-from').value) * pxPerBar, h = Number($('arr-loop-to').value) * pxPerBar;
    g.fillRect(l, 0, h - l, 14);
  }
}

export function draw() {
  const a = state.arrangement;
  if (!a) return;
  const width = totalBars() * pxPerBar;
  drawRuler(width);
  const lanes = $('arr-lanes').children;
  for (let t = 0; t < 16; ++t) {
    const lane = lanes[t];
    const place = lane.querySelector('.place'), vol = lane.querySelector('.volume');
    if (document.activeElement !== place) place.value = a.placement[t];
    if (!drag && document.activeElement !== vol) {
      vol.value = a.volume[t] >= 0 ? a.volume[t] : 26214;
      lane.querySelector('output').textContent = a.volume[t] >= 0 ? a.volume[t] : '26214';
    }
    const canvas = lane.querySelector('canvas');
    canvas.width = width;
    const g = canvas.getContext('2d');
    g.fillStyle = t % 2 ? '#14161b' : '#111318'; g.fillRect(0, 0, width, LANE_H);
    for (let b = 0; b <= totalBars(); ++b) { g.fillStyle = '#262b35'; g.fillRect(b * pxPerBar, 0, 1, LANE_H); }
    if (state.end > 0) { g.fillStyle = 'rgba(217,83,79,0.5)'; g.fillRect(px(state.end), 0, 2, LANE_H); }
    a.clips.forEach((c, i) => {
      if (c.track !== t && c.pair !== t) return;
      const x = px(c.start), w = Math.max(2, px(clipLength(c)));
      g.fillStyle = i === state.selected ? '#6d5a1a' : '#24466e';
      g.fillRect(x, 2, w, LANE_H - 4);
      g.strokeStyle = i === state.selected ? '#e8c547' : '#3b6ea8';
      g.strokeRect(x + 0.5, 2.5, w - 1, LANE_H - 5);
      const s = state.sounds[c.file];
      if (s && s.wave.length && s.length > 0) {
        const cols = s.wave.length / 2, mid = LANE_H / 2, scale = (LANE_H - 8) / 65536;
        g.fillStyle = '#9cc3ef';
        for (let p = 0; p < w; ++p) {
          const at = c.skip + (p / w) * clipLength(c);
          const k = Math.floor((at / s.length) * cols);
          if (k >= cols) break;
          const lo = s.wave[2 * k], hi = s.wave[2 * k + 1];
          g.fillRect(x + p, mid - hi * scale, 1, Math.max(1, (hi - lo) * scale));
        }
      }
      g.fillStyle = '#e4e7ec'; g.font = '10px system-ui';
      g.fillText(c.pair >= 0 ? `${c.file} (${c.track === t ? 'left' : 'right'} of ${c.track}+${c.pair})` : c.file, x + 3, 11);
    });
  }
  placeCursor();
}

function placeCursor() {
  $('arr-cursor').style.left = `${HEAD + px(state.cursor)}px`;
}

function loopRange() {
  if (!$('arr-loop').checked) return {};
  return { loopStart: Number($('arr-loop-from').value) * BAR, loopEnd: Number($('arr-loop-to').value) * BAR };
}

export function init() {
  buildLanes();
  onFiles((f) => {
    fillSelect($('arr-files'), f.arrangements);
    fillSelect($('arr-sound'), f.sounds);
  });
  $('arr-open').onclick = () => $('arr-files').value && open($('arr-files').value);
  $('arr-save').onclick = async () => {
    const name = $('arr-name').value.trim();
    await api('POST', '/api/arrangement/save', { name });
    state.name = name;
    $('arr-info').textContent = `saved ${name}`;
  };
  $('arr-play').onclick = () => {
    const range = loopRange();
    const from = range.loopStart !== undefined && (state.from < range.loopStart || state.from >= range.loopEnd) ? range.loopStart : state.from;
    api('POST', '/api/play', { from, ...range });
  };
  $('arr-stop').onclick = () => api('POST', '/api/stop', {});
  $('arr-delete').onclick = removeSelected;
  // A sound from elsewhere, copied into the folder (at most 64 MiB).
  $('arr-upload').onchange = async () => {
    const file = $('arr-upload').files[0];
    if (!file) return;
    if (file.size > 64 * 1024 * 1024) return showError(`${file.name} is larger than 64 MiB`);
    await fetch(`/api/upload?name=${encodeURIComponent(file.name)}`, {
      method: 'POST', headers: { 'Content-Type': 'application/octet-stream' }, body: file,
    }).then(async (res) => { if (!res.ok) throw new Error((await res.json()).error); })
      .catch((e) => showError(`${file.name}: ${e.message}`));
    $('arr-upload').value = '';
    await refreshFiles();
    $('arr-sound').value = file.name;
  };
  $('arr-loop').onchange = draw;
  $('arr-zoom').oninput = () => { pxPerBar = Number($('arr-zoom').value); draw(); };
  window.addEventListener('keydown', (e) => {
    if (e.key === 'Delete' && $('view-arrange').classList.contains('on') && document.activeElement.tagName !== 'INPUT') removeSelected();
  });
  $('arr-ruler').onmousedown = (e) => {
    state.from = Math.floor(e.offsetX / pxPerBar) * BAR;
    draw();
  };
  onLive((s) => {
    if (s.playing) state.cursor = s.cursor;
    $('arr-time').textContent = `${(s.timeMs / 1000).toFixed(3)} s`;
    $('arr-pos').textContent = `bar ${barStep(s.playing ? s.cursor : state.from)}`;
    $('arr-time').dataset.ms = s.timeMs;
    if (!drag) placeCursor();
  });
}

export function shown() { draw(); }
