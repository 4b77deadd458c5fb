// Mix: the mixer's lines as sliders; each shows the value the engine reads back.
import { $, api } from './api.js';

const LINES = [['wave', 'wave-out'], ['mic', 'microphone']];

function show(m) {
  for (const [key] of LINES) {
    $(`mix-${key}`).value = m[key];
    $(`mix-${key}-v`).textContent = m.mixer ? `${m[key]} (${((m[key] * 100) / 32768).toFixed(1)} %)` : 'no mixer';
  }
  $('mix-note').textContent = m.mixer ? '' : 'No mixer: the engine answers no volume (1) for both lines.';
  if (m.error) $('mix-note').textContent = m.error;
}

export function init() {
  const rows = LINES.map(([key, words]) => {
    const label = document.createElement('label');
    const span = document.createElement('span');
    span.textContent = words;
    const input = document.createElement('input');
    input.type = 'range'; input.min = 0; input.max = 32768; input.id = `mix-${key}`;
    const out = document.createElement('output');
    out.id = `mix-${key}-v`;
    input.onchange = async () => show(await api('POST', '/api/mixer', { [key]: Number(input.value) }));
    label.append(span, input, out);
    return label;
  });
  $('mix-lines').replaceChildren(...rows);
  $('mix-mic').onclick = async () => show(await api('POST', '/api/mixer', { selectMic: true }));
}

export async function shown() { show(await api('GET', '/api/mixer')); }
