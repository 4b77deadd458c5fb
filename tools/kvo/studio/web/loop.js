// Loop: a sound on the loop player, pitch or tempo, the effect chain's
// sliders and switches moved live, its level, and the render into a file.
import { $, api, onLive, onFiles, fillSelect, refreshFiles } from './api.js';

const SLIDERS = ['CutOff', 'Resonance', 'OverDrive', 'FilterVolume', 'EchoTime', 'FeedBack', 'EchoVolume',
  'RobotColor', 'RobotVolume', 'Distortion1', 'Distortion2', 'SampleVolume'];
const SWITCHES = ['FilterLed', 'EchoLed', 'DistortionLed', 'VolLed', 'RoboLed'];

function set(name, value) {
  return api('POST', '/api/loop/set', { name, value });
}

// The matrix's steps: null not struck, else semitones from the sample's pitch.
const matrix = Array(16).fill(null);

function drawMatrix() {
  const strikes = document.createElement('tr'), pitches = document.createElement('tr');
  matrix.forEach((st, k) => {
    const b = document.createElement('button');
    b.className = st === null ? '' : 'on';
    b.dataset.step = k;
    b.textContent = k + 1;
    b.onclick = () => { matrix[k] = matrix[k] === null ? 0 : null; drawMatrix(); };
    const pitch = document.createElement('input');
    pitch.type = 'number'; pitch.min = -12; pitch.max = 12; pitch.value = st ?? 0; pitch.disabled = st === null;
    pitch.onchange = () => { matrix[k] = Math.max(-12, Math.min(12, Number(pitch.value))); };
    const td1 = document.createElement('td'), td2 = document.createElement('td');
    td1.append(b); td2.append(pitch);
    strikes.append(td1); pitches.append(td2);
  });
  $('matrix-grid').replaceChildren(strikes, pitches);
}

export function init() {
  drawMatrix();
  $('matrix-play').onclick = () => api('POST', '/api/loop/matrix', { file: $('loop-sound').value, steps: matrix, short: $('matrix-short').checked });
  onFiles((f) => fillSelect($('loop-sound'), f.sounds));
  const rows = [];
  for (const name of SLIDERS) {
    const label = document.createElement('label');
    const span = document.createElement('span');
    span.textContent = name;
    const input = document.createElement('input');
    input.type = 'range'; input.min = 0; input.max = 32767; input.value = 0;
    input.dataset.slider = name;
    const out = document.createElement('output');
    out.textContent = '-';
    input.oninput = () => set(name, Number(input.value));
    label.append(span, input, out);
    rows.push(label);
  }
  for (const name of SWITCHES) {
    const label = document.createElement('label');
    const span = document.createElement('span');
    span.textContent = name;
    const input = document.createElement('input');
    input.type = 'checkbox';
    input.dataset.slider = name;
    const out = document.createElement('output');
    out.textContent = '-';
    input.onchange = () => set(name, input.checked ? 1 : 0);
    label.append(span, input, out);
    rows.push(label);
  }
  $('loop-sliders').replaceChildren(...rows);
  $('loop-load').onclick = () => api('POST', '/api/loop/load', { file: $('loop-sound').value });
  $('loop-stop').onclick = () => api('POST', '/api/loop/stop', {});
  $('loop-pitch').oninput = () => { $('loop-pitch-v').textContent = $('loop-pitch').value; set('pitch', Number($('loop-pitch').value)); };
  $('loop-tempo-set').onclick = () => set('tempo', Number($('loop-tempo').value));
  $('loop-render').onclick = async () => {
    const name = $('loop-render-name').value.trim();
    await api('POST', '/api/loop/render', { name });
    $('loop-readout').textContent = `rendered ${name}`;
    refreshFiles();
  };
  onLive((s) => {
    $('loop-meter').value = s.loopLevel;
    $('loop-level').textContent = s.loopLoaded ? `${s.loopLevel} (${s.loopFile})` : 'not playing';
    for (const out of document.querySelectorAll('#loop-sliders output')) {
      const name = out.previousSibling.dataset.slider;
      out.textContent = s.loopValues?.[name] ?? '-';
    }
  });
}
