// The studio's page in headless Chromium: argv KVO WORK CHROMIUM [SHOTS].
// Every wait is for a condition, with a deadline.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const require = createRequire(path.resolve(process.env.NODE_PATH, 'x.js'));
const { chromium } = require('playwright-core');
const [kvo, work, chromiumPath, shots] = process.argv.slice(2);
const dir = path.join(work, 'project');
const sink = path.join(work, 'sink.wav');
const BAR = 302400, STEP = 18900, STEP_FRAMES = 4725;
let passed = 0, failed = 0;

function check(ok, what) {
  if (ok) { ++passed; console.log(`ok: ${what}`); } else { ++failed; console.log(`FAIL: ${what}`); }
  return ok;
}

async function until(what, f, seconds = 20) {
  const deadline = Date.now() + seconds * 1000;
  for (;;) {
    const v = await f();
    if (v) return v;
    if (Date.now() > deadline) throw new Error(`timed out after ${seconds} s waiting for ${what}`);
    await new Promise((r) => setTimeout(r, 50));
  }
}

// A 16-bit mono 44100 Hz WAV: the microphone for the recording.
function writeTone(file, seconds) {
  const n = Math.round(seconds * 44100);
  const b = Buffer.alloc(44 + n * 2);
  b.write('RIFF', 0); b.writeUInt32LE(36 + n * 2, 4); b.write('WAVEfmt ', 8);
  b.writeUInt32LE(16, 16); b.writeUInt16LE(1, 20); b.writeUInt16LE(1, 22);
  b.writeUInt32LE(44100, 24); b.writeUInt32LE(88200, 28); b.writeUInt16LE(2, 32); b.writeUInt16LE(16, 34);
  b.write('data', 36); b.writeUInt32LE(n * 2, 40);
  for (let i = 0; i < n; ++i) b.writeInt16LE(Math.round(12000 * Math.sin((2 * Math.PI * 440 * i) / 44100)), 44 + 2 * i);
  fs.writeFileSync(file, b);
}

const sinkFrames = () => { try { return Math.max(0, (fs.statSync(sink).size - 44) >> 2); } catch { return 0; } };

// Frames of the sink from `from` on where the sound rises out of silence:
// the first audible frame after 2000 silent ones, loud within 500 frames.
function onsets(from) {
  const b = fs.readFileSync(sink);
  const frames = (b.length - 44) >> 2, found = [];
  let quiet = 0, rise = -1;
  for (let f = from; f < frames; ++f) {
    const v = Math.max(Math.abs(b.readInt16LE(44 + 4 * f)), Math.abs(b.readInt16LE(46 + 4 * f)));
    if (v < 300) { ++quiet; continue; }
    if (quiet > 2000) rise = f;
    quiet = 0;
    if (rise >= 0 && f - rise > 500) rise = -1;
    if (rise >= 0 && v > 3000) { found.push(rise); rise = -1; }
  }
  return found;
}

// The sink's peak in each step from `from` on.
function peaks(from) {
  const b = fs.readFileSync(sink), out = [];
  for (let f = from; 44 + 4 * (f + STEP_FRAMES) <= b.length; f += STEP_FRAMES) {
    let m = 0;
    for (let i = 0; i < STEP_FRAMES; ++i) m = Math.max(m, Math.abs(b.readInt16LE(44 + 4 * (f + i))));
    out.push(m);
  }
  return out;
}

writeTone(path.join(work, 'mic.wav'), 3);
fs.writeFileSync(path.join(dir, 'click.drums'), 'kick.wav ................\n');
const studio = spawn(kvo, ['studio', dir], {
  env: { ...process.env, KVO_AUDIO: `wav:${sink}`, KVO_WAVEIN: `file:${path.join(work, 'mic.wav')}` },
  stdio: ['ignore', 'pipe', 'inherit'],
});
let printed = '';
studio.stdout.on('data', (d) => { printed += d; });
const url = await until('the studio\'s address', () => printed.match(/http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+/)?.[0])
  .catch((e) => { studio.kill('SIGKILL'); console.log(`FAIL: ${e.message}`); process.exit(1); });

const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
  '--disable-component-update', '--disable-sync'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const profile = fs.mkdtempSync(path.join(work, 'profile-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: chromiumPath, headless: true, args,
  viewport: { width: 1500, height: 900 }, acceptDownloads: true,
}).catch((e) => {
  studio.kill('SIGINT');
  console.log(`FAIL: Chromium did not start: ${e.message.split('\n')[0]}`);
  console.log('0 passed, 1 failed');
  process.exit(1);
});
const page = context.pages()[0] ?? await context.newPage();
const pageErrors = [];
page.on('pageerror', (e) => pageErrors.push(String(e)));
const live = () => page.evaluate(() => window.studio && window.studioLive());
const shot = async (name) => { if (shots) await page.screenshot({ path: path.join(shots, `studio-${name}.png`) }); };
const view = (name) => page.click(`#tabs button[data-view="${name}"]`);
// The arrangement as the server last answered it (no edit on its way).
const arrangement = () => page.evaluate(() => {
  const s = window.studio.views.arrange.state;
  return s.busy ? null : s.arrangement;
});

try {
  await page.goto(url);
  await page.evaluate(() => {}); // loaded
  await page.exposeFunction('noop', () => {});
  await page.evaluate(() => { window.studioLive = () => window.studioState; });
  await page.evaluate(() => import('/web/api.js').then((m) => m.onLive((s) => { window.studioState = s; })));

  // 1. The 16 lanes of demo.arr, the clips drawn in them.
  const demoClips = fs.readFileSync(path.join(dir, 'demo.arr'), 'utf8').split('\n').filter((l) => /^\d+(\+\d+)? /.test(l)).length;
  await until('demo.arr\'s clips', async () => (await arrangement())?.clips.length === demoClips);
  check(await page.locator('.lane').count() === 16, '16 lanes are drawn');
  const drawn = await page.evaluate(() => [...document.querySelectorAll('.lane canvas')].map((c) => {
    const d = c.getContext('2d').getImageData(4, 21, 1, 1).data; // inside a clip starting at 0:0
    return d[2] > d[0] + 20; // the clip's blue, not the lane's grey
  }));
  check(drawn[0] && drawn[4] && drawn[6] && !drawn[10], 'the clips at 0:0 are drawn as boxes in their lanes (0, 4, 6), none in an empty lane');
  await shot('arrange');

  // 2. Play: the cursor moves with AGetTime.
  const cursor0 = await page.evaluate(() => document.getElementById('arr-cursor').offsetLeft);
  await page.click('#arr-play');
  const s1 = await until('the arrangement\'s time to pass 0.3 s', async () => { const s = await live(); return s?.playing && s.timeMs > 300 && s; });
  const s2 = await until('the time to move on', async () => { const s = await live(); return s.timeMs > s1.timeMs + 200 && s; });
  const cursor1 = await page.evaluate(() => document.getElementById('arr-cursor').offsetLeft);
  check(s2.cursor > s1.cursor && cursor1 > cursor0, `play moves AGetTime (${s1.timeMs} -> ${s2.timeMs} ms) and the cursor (${cursor0} -> ${cursor1} px)`);
  await page.click('#arr-stop');
  await until('the stop', async () => !(await live()).playing);
  // From bar 2 (the ruler clicked), looping bars 2 to 3.
  await page.locator('#arr-ruler').click({ position: { x: 2 * 220 + 30, y: 10 } });
  await page.check('#arr-loop');
  await page.fill('#arr-loop-from', '2');
  await page.fill('#arr-loop-to', '3');
  await page.click('#arr-play');
  let wrapped = false, inside = true, last = 0;
  await until('the loop to come round twice', async () => {
    const s = await live();
    if (!s.playing || s.timeMs === 0) return false;
    inside = inside && s.cursor >= 2 * BAR && s.cursor < 3 * BAR + STEP;
    if (s.cursor < last) wrapped = true;
    last = s.cursor;
    return wrapped && s.cursor > 2 * BAR + BAR / 2;
  }, 30);
  check(inside && wrapped, 'play from bar 2 with bars 2 to 3 looped stays in them and comes round');
  await page.click('#arr-stop');
  await page.uncheck('#arr-loop');
  await until('the stop', async () => !(await live()).playing);

  // 3. Edits: a clip added at a sixteenth, dragged a bar on, trimmed; a
  // track's placement and volume; saved.
  const pxPerBar = 220;
  // A sound imported into the folder from elsewhere.
  fs.copyFileSync(path.join(dir, 'snare.wav'), path.join(work, 'imported.wav'));
  await page.setInputFiles('#arr-upload', path.join(work, 'imported.wav'));
  await until('the imported sound', () => page.locator('#arr-sound option[value="imported.wav"]').count());
  check(fs.readFileSync(path.join(dir, 'imported.wav')).equals(fs.readFileSync(path.join(work, 'imported.wav'))),
    'a sound imported into the folder');
  await page.selectOption('#arr-sound', 'snare.wav');
  const lane9 = page.locator('.lane[data-track="9"] canvas');
  await lane9.click({ position: { x: pxPerBar / 16 * 4 + 2, y: 20 } }); // 0:4
  await until('the added clip', async () => (await arrangement())?.clips.some((c) => c.track === 9 && c.start === 4 * STEP));
  const box = await lane9.boundingBox();
  await page.mouse.move(box.x + pxPerBar / 16 * 4 + 12, box.y + 20); // the clip's middle
  await page.mouse.down();
  await page.mouse.move(box.x + pxPerBar / 16 * 4 + 12 + pxPerBar, box.y + 20, { steps: 5 });
  await page.mouse.up();
  await until('the dragged clip', async () => (await arrangement())?.clips.some((c) => c.track === 9 && c.start === BAR + 4 * STEP));
  const added = (await arrangement())?.clips.find((c) => c.track === 9);
  const snareLength = await page.evaluate(() => window.studio.views.arrange.state.sounds['snare.wav'].length);
  // Its left edge a sixteenth on: the start and the skip move together.
  const left = box.x + ((BAR + 4 * STEP) / BAR) * pxPerBar + 2;
  await page.mouse.move(left, box.y + 20);
  await page.mouse.down();
  await page.mouse.move(left + pxPerBar / 16, box.y + 20, { steps: 3 });
  await page.mouse.up();
  const cut = await until('the clip trimmed at its start', async () =>
    (await arrangement())?.clips.find((c) => c.track === 9 && c.start === BAR + 5 * STEP));
  check(cut.skip === STEP && cut.length === snareLength - STEP, `trimmed at its start: skip ${cut.skip}, length ${cut.length}`);
  // Its right edge back to one sixteenth.
  const right = box.x + ((BAR + 5 * STEP + cut.length) / BAR) * pxPerBar - 2;
  await page.mouse.move(right, box.y + 20);
  await page.mouse.down();
  await page.mouse.move(right - pxPerBar / 32, box.y + 20, { steps: 3 });
  await page.mouse.up();
  await until('the trimmed clip', async () => (await arrangement())?.clips.some((c) => c.track === 9 && c.length === STEP));
  await page.selectOption('.lane[data-track="9"] select.place', '1');
  await until('track 9 on the left', async () => (await arrangement())?.placement[9] === 1);
  await page.locator('.lane[data-track="9"] input.volume').fill('20000');
  await page.locator('.lane[data-track="9"] input.volume').dispatchEvent('change');
  await until('track 9\'s volume', async () => (await arrangement())?.volume[9] === 20000);
  check(added.file === 'snare.wav', 'a sound added from the folder at a sixteenth, dragged and trimmed');
  // One more, selected and deleted.
  await page.evaluate(() => { document.getElementById('arr-scroll').scrollLeft = 0; });
  const lane10 = page.locator('.lane[data-track="10"] canvas');
  await lane10.click({ position: { x: 2, y: 20 } });
  await until('the clip on track 10', async () => (await arrangement())?.clips.some((c) => c.track === 10));
  await lane10.click({ position: { x: 4, y: 20 } });
  await page.click('#arr-delete');
  check(await until('the deleted clip', async () => { const a = await arrangement(); return a && !a.clips.some((c) => c.track === 10); }),
    'a clip selected and deleted');
  await page.fill('#arr-name', 'edited.arr');
  await page.click('#arr-save');
  await until('edited.arr', () => fs.existsSync(path.join(dir, 'edited.arr')));

  // 4. Export, downloaded, the same bytes as `kvo export` of the saved file.
  await view('export');
  await page.fill('#exp-name', 'page.wav');
  await page.click('#exp-go');
  await until('the export\'s link', () => page.locator('#exp-link').count(), 120);
  await shot('export');
  const [download] = await Promise.all([page.waitForEvent('download'), page.click('#exp-link')]);
  const downloaded = path.join(work, 'downloaded.wav');
  await download.saveAs(downloaded);
  execFileSync(kvo, ['export', path.join(dir, 'edited.arr'), path.join(work, 'cli.wav'), '-q'], { env: { ...process.env, KVO_AUDIO: 'null' } });
  const a = fs.readFileSync(downloaded), b = fs.readFileSync(path.join(work, 'cli.wav'));
  check(a.length > 44 && a.equals(b), `the downloaded export equals kvo export of the saved file (${a.length} bytes)`);

  // The same as FLAC, through libsndfile.
  await page.fill('#exp-name', 'page.flac');
  await page.click('#exp-go');
  await until('the FLAC export\'s link', async () => (await page.locator('#exp-link').getAttribute('href').catch(() => ''))?.includes('page.flac'), 120);
  check(fs.readFileSync(path.join(dir, 'page.flac')).subarray(0, 4).toString() === 'fLaC', 'the export as FLAC');

  // 5. Reloaded, the saved edits are there.
  await page.reload();
  await page.evaluate(() => import('/web/api.js').then((m) => m.onLive((s) => { window.studioState = s; })));
  await page.evaluate(() => { window.studioLive = () => window.studioState; });
  await until('the files after the reload', () => page.locator('#arr-files option[value="edited.arr"]').count());
  await page.selectOption('#arr-files', 'edited.arr');
  await page.click('#arr-open');
  const reloaded = await until('edited.arr opened', async () => { const a = await arrangement(); return a?.clips.some((c) => c.track === 9) && a; });
  const clip = reloaded.clips.find((c) => c.track === 9);
  check(clip.start === BAR + 5 * STEP && clip.skip === STEP && clip.length === STEP && reloaded.placement[9] === 1 && reloaded.volume[9] === 20000,
    'after a reload the saved clip, placement and volume are there');

  // 6. Drums: steps clicked while the pattern plays sound at those steps.
  await view('drums');
  await page.selectOption('#drums-files', 'click.drums');
  await page.click('#drums-open');
  await until('click.drums', () => page.locator('#drums-grid tr[data-voice="0"] td.step').count());
  await page.click('#drums-play');
  await until('the lit step', () => page.locator('#drums-grid td.step.now').count(), 20);
  const clickedAt = sinkFrames();
  await page.click('#drums-grid tr[data-voice="0"] td.step button[data-step="0"]');
  await page.click('#drums-grid tr[data-voice="0"] td.step button[data-step="4"]');
  await until('three bars of the drums in the sink', () => sinkFrames() > clickedAt + 4 * 75600, 30);
  await page.click('#drums-stop');
  const on = onsets(clickedAt);
  const gaps = on.slice(1, 6).map((f, i) => f - on[i]);
  // Steps 0 and 4 of each bar: 4 steps apart, then 12 to the next bar.
  const near = (g, steps) => Math.abs(g - steps * STEP_FRAMES) < 400;
  const ok = gaps.length >= 4 && gaps.every((g, i) => near(g, 4) || near(g, 12)) &&
    gaps.every((g, i) => i === 0 || near(g, 4) !== near(gaps[i - 1], 4));
  if (!ok) console.log(`the sink's peaks per step from the click: ${peaks(clickedAt).join(' ')}`);
  check(ok, `the clicked steps 0 and 4 are in the sink's output at their steps (gaps ${gaps.join(', ')} frames; ${on.length} onsets from frame ${clickedAt} of ${sinkFrames()})`);

  await page.fill('#drums-name', 'clicked.drums');
  await page.click('#drums-save');
  const savedPattern = await until('clicked.drums', () => fs.existsSync(path.join(dir, 'clicked.drums')) && fs.readFileSync(path.join(dir, 'clicked.drums'), 'utf8'));
  check(/^kick\.wav x\.\.\.x\.{11}$/m.test(savedPattern), 'the pattern saved as the text of kvo drums');

  // The example beat, playing, for the picture.
  await page.selectOption('#drums-files', 'beat.drums');
  await page.click('#drums-open');
  await until('beat.drums', () => page.locator('#drums-grid tr[data-voice="2"] td.step').count());
  await page.click('#drums-play');
  await until('the lit step', () => page.locator('#drums-grid td.step.now').count(), 20);
  await shot('drums');
  await page.click('#drums-stop');

  // 7. Loop: a slider moved changes the loop's readout. The level is the
  // peak heard at each refill: its highest over a second and a half is the
  // loop's loudness.
  await view('loop');
  await page.selectOption('#loop-sound', 'chord.wav');
  await page.click('#loop-load');
  await until('the loop playing', async () => (await live()).loopLoaded);
  const loudest = async () => {
    let most = 0;
    for (const end = Date.now() + 1500; Date.now() < end;) {
      most = Math.max(most, (await live()).loopLevel);
      await new Promise((r) => setTimeout(r, 30));
    }
    return most;
  };
  await page.locator('input[data-slider="VolLed"]').check();
  await until('VolLed read back', async () => (await live()).loopValues?.VolLed === 1);
  const loud = await loudest();
  // SampleVolume at its top is the output volume at 0.
  await page.locator('input[data-slider="SampleVolume"]').fill('32767');
  await until('SampleVolume read back', async () => (await live()).loopValues?.SampleVolume === 32767);
  const quiet = await until('the loop\'s level to fall', async () => { const l = await loudest(); return l < loud / 4 && { level: l }; });
  const shown = await page.locator('input[data-slider="SampleVolume"] + output').textContent();
  check(loud > 1000 && shown === '32767' && quiet.level < loud / 4,
    `SampleVolume moved: the readout shows ${shown} and the loop's level fell from ${loud} to ${quiet.level}`);
  await page.locator('input[data-slider="SampleVolume"]').fill('0');
  await page.click('#loop-render');
  await until('the rendered loop', () => fs.existsSync(path.join(dir, 'loop-render.wav')) && fs.statSync(path.join(dir, 'loop-render.wav')).size > 44, 60);
  // The play matrix: the loop's sound struck on the steps clicked.
  for (const k of [0, 4, 8, 12]) await page.click(`#matrix-grid button[data-step="${k}"]`);
  await page.locator('#matrix-grid input').nth(8).fill('7');
  await page.locator('#matrix-grid input').nth(8).dispatchEvent('change');
  await page.click('#matrix-play');
  await until('the matrix playing', async () => (await live()).loopFile === 'chord.wav (matrix)');
  check(await until('the matrix\'s level', async () => (await loudest()) > 1000, 20), 'the play matrix is rendered into the loop and heard');
  await shot('loop');
  await page.click('#loop-stop');

  // 8. Record a take from the file input; it is listed and placed on a track.
  await view('record');
  await page.click('#rec-alone');
  await until('the input level', async () => { const s = await live(); return s.recording && s.inputLevel > 1000; }, 20);
  await shot('record');
  await page.click('#rec-stop');
  await until('the take listed', () => page.locator('#rec-takes li', { hasText: 'take-001.wav' }).count());
  await page.locator('#rec-takes li', { hasText: 'take-001.wav' }).locator('button').click();
  await until('the take on track 8', async () => (await arrangement())?.clips.some((c) => c.file === 'take-001.wav' && c.track === 8));
  check(fs.statSync(path.join(dir, 'take-001.wav')).size > 44, 'a take recorded, listed and placed on a track');

  // 9. Mix: the values read back are shown.
  await view('mix');
  await until('the mixer\'s readout', async () => (await page.locator('#mix-wave-v').textContent()).length > 0);
  await shot('mix');
  check(true, `the mixer shows: ${await page.locator('#mix-wave-v').textContent()}`);
  await view('arrange');
  check(pageErrors.length === 0, `no script error in the page${pageErrors.length ? ': ' + pageErrors.join('; ') : ''}`);
} catch (e) {
  console.log(`FAIL: ${e.message}`);
  ++failed;
  if (shots) await page.screenshot({ path: path.join(work, 'failure.png') }).catch(() => {});
} finally {
  await context.close();
  studio.kill('SIGINT');
  const code = await new Promise((r) => studio.on('exit', (c) => r(c)));
  check(code === 0, `Ctrl-C ends the studio cleanly (exit ${code})`);
}
console.log(`${passed} passed, ${failed} failed`);
process.exit(failed ? 1 : 0);
