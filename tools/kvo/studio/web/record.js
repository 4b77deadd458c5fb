// Record: the input's level, a take alone or over the arrangement, the takes
// played in the page and placed on a track.
import { $, api, onLive, onFiles, refreshFiles, barStep, BAR, STEP } from './api.js';
import * as arrange from './arrange.js';

function takeRow(name) {
  const li = document.createElement('li');
  const title = document.createElement('span');
  title.textContent = name;
  const audio = document.createElement('audio');
  audio.controls = true;
  audio.preload = 'none';
  audio.src = `/api/file?name=${encodeURIComponent(name)}`;
  const track = document.createElement('input');
  track.type = 'number'; track.min = 0; track.max = 15; track.value = 8; track.title = 'track';
  const at = document.createElement('input');
  at.value = '0:0'; at.size = 6; at.title = 'bar:step';
  const place = document.createElement('button');
  place.textContent = 'Place on track';
  place.onclick = async () => {
    const [b, s] = at.value.split(':').map(Number);
    if (!(b >= 0) || !(s >= 0 && s < 16)) return;
    const a = structuredClone(arrange.state.arrangement);
    a.clips.push({ track: Number(track.value), pair: -1, start: b * BAR + s * STEP, file: name, length: 0, skip: 0, gain: 256 });
    await arrange.commit(a);
  };
  li.append(title, audio, place, track, 'at', at);
  return li;
}

export function init() {
  onFiles((f) => $('rec-takes').replaceChildren(...f.takes.filter((n) => n.startsWith('take-')).map(takeRow)));
  $('rec-alone').onclick = () => api('POST', '/api/record/start', { over: false, countIn: false });
  $('rec-over').onclick = () => api('POST', '/api/record/start', { over: true, countIn: $('rec-countin').checked });
  $('rec-stop').onclick = async () => {
    const r = await api('POST', '/api/record/stop', {});
    $('rec-time').textContent = r.ok ? `kept ${r.take}` : r.error;
    refreshFiles();
  };
  onLive((s) => {
    $('rec-meter').value = s.inputLevel;
    $('rec-level').textContent = s.inputLevel;
    if (s.recording) $('rec-time').textContent = `recording ${s.take}: ${s.recordSeconds.toFixed(1)} s${s.playing ? `, the arrangement at ${barStep(s.cursor)}` : ''}`;
  });
}
