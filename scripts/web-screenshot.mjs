// docs/web.png: the web page playing a generated song, in headless Chromium.
//   make web web-test-deps && node scripts/web-screenshot.mjs [OUT.png]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch, serve, tempDir, wav } from '../tests/web/harness.mjs';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const out = path.resolve(process.argv[2] || path.join(root, 'docs/web.png'));

// A busy left channel and a calmer right one, so that the two stacks of
// beads stand at different heights.
const rate = 44100;
const seconds = 8;
const samples = new Int16Array(rate * seconds * 2);
let x = 1;
for (let i = 0; i < rate * seconds; ++i) {
  x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
  const t = i / rate;
  const beat = 0.55 + 0.45 * Math.sin(2 * Math.PI * 2 * t);
  samples[2 * i] = Math.round(((x >>> 16) - 32768) * 0.8 * beat);
  samples[2 * i + 1] = Math.round(Math.sin(2 * Math.PI * 3000 * t) * 20000 * beat);
}
const dir = tempDir('screenshot');
fs.writeFileSync(path.join(dir, 'song.wav'), wav(samples, rate, 2));

const server = await serve(path.join(root, 'build/web'), dir);
const browser = await launch();
try {
  // The picture at twice the plug-in's size, with the controls bar (shown
  // again by a move of the pointer: it hides while music plays).
  const page = await browser.newPage({ viewport: { width: 820, height: 620 } });
  await page.goto(`${server.url}/?song=/files/song.wav`);
  await page.waitForFunction(() => Number(document.getElementById('stats').dataset.frames) > 120);
  await page.mouse.move(400, 200);
  await page.waitForTimeout(400);
  await page.screenshot({ path: out });
  console.log(`wrote ${out}`);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
