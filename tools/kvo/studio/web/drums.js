// Drums: ten voices by sixteen steps a bar on the engine's drum machine.
import { $, api, onLive, onFiles, fillSelect, files } from './api.js';

const VOICES = 10, PLACES = ['both', 'left', 'right', 'mute'];
export const state = { pattern: { voices: [], song: [], from: 1, loop: 0 }, bar: 0 };

const bars = () => Math.max(1, ...state.pattern.voices.map((v) => v.bars.length));

function take(p) {
  state.pattern = p;
  state.bar = Math.min(state.bar, bars() - 1);
  $('drums-song').value = p.song.join(',');
  $('drums-from').value = p.from;
  draw();
}

// Voices and settings go whole to the server, which imports the voices anew.
async function commit(p) {
  take(await api('PUT', '/api/drums', { pattern: p }));
}

export async function open(name) {
  take(await api('GET', `/api/drums?name=${encodeURIComponent(name)}`));
  $('drums-name').value = name;
}

function edited(change) {
  const p = structuredClone(state.pattern);
  change(p);
  commit(p).catch(() => draw());
}

async function toggle(v, k) {
  const voice = state.pattern.voices[v];
  const on = !((voice.bars[state.bar] >> k) & 1);
  // A step is changed live: the drum machine plays it the next time round.
  await api('POST', '/api/drums/step', { voice: v, bar: state.bar, step: k, on });
  voice.bars[state.bar] = on ? voice.bars[state.bar] | (1 << k) : voice.bars[state.bar] & ~(1 << k);
  draw();
}

function draw() {
  const rows = [];
  $('drums-bar').textContent = `${state.bar + 1} / ${bars()}`;
  for (let v = 0; v < VOICES; ++v) {
    const voice = state.pattern.voices[v];
    const tr = document.createElement('tr');
    tr.dataset.voice = v;
    const cell = (e) => { const td = document.createElement('td'); td.append(e); tr.append(td); return td; };
    const sound = document.createElement('select');
    sound.append(new Option(voice ? voice.file : '(add a voice)', voice ? voice.file : ''));
    for (const f of files.sounds) if (!voice || f !== voice.file) sound.append(new Option(f, f));
    sound.className = 'voice-sound';
    sound.onchange = () => edited((p) => {
      if (!sound.value) return;
      if (voice) p.voices[v].file = sound.value;
      else p.voices.push({ file: sound.value, bars: Array(bars()).fill(0), place: 0, gain: 26214, pitch: 0, reverse: false });
    });
    cell(sound);
    if (!voice) {
      if (v === state.pattern.voices.length) { rows.push(tr); }
      continue;
    }
    const gain = document.createElement('input');
    gain.type = 'range'; gain.min = -32767; gain.max = 32767; gain.value = voice.gain; gain.title = 'gain';
    gain.onchange = () => edited((p) => { p.voices[v].gain = Number(gain.value); });
    cell(gain);
    const pitch = document.createElement('input');
    pitch.type = 'number'; pitch.min = -12; pitch.max = 12; pitch.value = voice.pitch; pitch.title = 'pitch (semitones)'; pitch.size = 3;
    pitch.onchange = () => edited((p) => { p.voices[v].pitch = Number(pitch.value); });
    cell(pitch);
    const rev = document.createElement('input');
    rev.type = 'checkbox'; rev.checked = voice.reverse; rev.title = 'reverse';
    rev.onchange = () => edited((p) => { p.voices[v].reverse = rev.checked; });
    cell(rev);
    const pan = document.createElement('select');
    pan.append(...PLACES.map((n, i) => new Option(n, i)));
    pan.value = voice.place; pan.title = 'pan';
    pan.onchange = () => edited((p) => { p.voices[v].place = Number(pan.value); });
    cell(pan);
    for (let k = 0; k < 16; ++k) {
      const b = document.createElement('button');
      b.classList.toggle('on', ((voice.bars[state.bar] ?? 0) >> k) & 1);
      b.dataset.step = k;
      b.onclick = () => toggle(v, k);
      cell(b).className = 'step';
    }
    rows.push(tr);
  }
  const head = document.createElement('tr');
  for (const t of ['voice', 'gain', 'pitch', 'rev', 'pan', ...Array.from({ length: 16 }, (_, k) => k + 1)]) {
    const th = document.createElement('th');
    th.textContent = t;
    head.append(th);
  }
  $('drums-grid').replaceChildren(head, ...rows);
}

export function init() {
  onFiles((f) => { fillSelect($('drums-files'), f.patterns); draw(); });
  $('drums-open').onclick = () => $('drums-files').value && open($('drums-files').value);
  $('drums-save').onclick = () => api('POST', '/api/drums/save', { name: $('drums-name').value.trim() });
  $('drums-play').onclick = () => api('POST', '/api/drums/play', {});
  $('drums-stop').onclick = () => api('POST', '/api/drums/stop', {});
  $('drums-prev').onclick = () => { state.bar = Math.max(0, state.bar - 1); draw(); };
  $('drums-next').onclick = () => { state.bar = Math.min(bars() - 1, state.bar + 1); draw(); };
  $('drums-addbar').onclick = () => edited((p) => { for (const v of p.voices) while (v.bars.length <= bars()) v.bars.push(0); });
  $('drums-song').onchange = () => edited((p) => {
    const t = $('drums-song').value.trim();
    p.song = t ? t.split(/[ ,]+/).map(Number) : [];
  });
  $('drums-from').onchange = () => edited((p) => { p.from = Number($('drums-from').value); });
  let lit = -1;
  onLive((s) => {
    const step = s.drumsPlaying ? s.drumStep : -1;
    $('drums-step').textContent = step >= 0 ? `${step + 1} of bar ${s.drumBar}` : '-';
    if (step === lit) return;
    lit = step;
    for (const td of document.querySelectorAll('#drums-grid td.step')) td.classList.toggle('now', Number(td.firstChild.dataset.step) === step);
  });
}

export function shown() {
  if (!state.pattern.voices.length && files.patterns.length) open(files.patterns[0]).catch(() => {});
  draw();
}
