// Export: the arrangement into a WAV or FLAC file of the folder, with its
// progress, then a link to download it.
import { $, api, onLive, refreshFiles } from './api.js';

let waiting = null;

export function init() {
  $('exp-go').onclick = async () => {
    const name = $('exp-name').value.trim();
    $('exp-result').textContent = '';
    await api('POST', '/api/export', { name });
    waiting = name;
  };
  onLive((s) => {
    $('exp-progress').value = s.exporting ? s.exportProgress : s.exportResult ? 1 : 0;
    $('exp-percent').textContent = s.exporting ? `${Math.round(s.exportProgress * 100)} %` : '';
    const r = s.exportResult;
    if (waiting && !s.exporting && r && r.file === waiting) {
      waiting = null;
      const p = $('exp-result');
      if (r.ok) {
        const a = document.createElement('a');
        a.href = `/api/file?name=${encodeURIComponent(r.file)}`;
        a.download = r.file.split('/').pop();
        a.id = 'exp-link';
        a.textContent = `download ${r.file}`;
        p.replaceChildren('written: ', a);
      } else {
        p.textContent = `the export failed: ${r.error}`;
      }
      refreshFiles();
    }
  });
}
