// The studio's page: the views behind the tabs, the live state and the status bits.
import { $, connectLive, onLive, refreshFiles } from './api.js';
import * as arrange from './arrange.js';
import * as drums from './drums.js';
import * as loop from './loop.js';
import * as record from './record.js';
import * as mix from './mix.js';
import * as exportView from './exportview.js';

const views = { arrange, drums, loop, record, mix, export: exportView };

function show(name) {
  for (const b of document.querySelectorAll('#tabs button')) b.classList.toggle('on', b.dataset.view === name);
  for (const v of document.querySelectorAll('.view')) v.classList.toggle('on', v.id === `view-${name}`);
  views[name].shown?.();
}

for (const b of document.querySelectorAll('#tabs button')) b.onclick = () => show(b.dataset.view);

onLive((s) => {
  $('status-word').textContent = `status 0x${(s.status & 0xffff).toString(16).padStart(2, '0')}`;
  $('status-bits').replaceChildren(...(s.statusBits || []).map((b) => {
    const e = document.createElement('span');
    e.className = 'bad';
    e.title = b.name;
    e.textContent = `${b.name}: ${b.words}`;
    return e;
  }));
});

// The address's token is a cookie now: the address bar need not show it.
history.replaceState(null, '', '/');
window.studio = { show, views };
for (const v of Object.values(views)) v.init();
connectLive();
refreshFiles().then(() => arrange.openFirst());
