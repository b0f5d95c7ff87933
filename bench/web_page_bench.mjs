// The web page's live frame rate in headless Chromium (make web web-test-deps):
// a loud song played for 5 s per row, the plug-in's picture and detail mode
// at two window sizes; frames shown and skipped a second, what the status
// line's rate says at the end, and the size traced (detail mode divides the
// window's size by a whole number when it cannot keep up at it).
//   node bench/web_page_bench.mjs [build/web]
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '..');
const site = path.resolve(process.argv[2] || path.join(root, 'build/web'));
if (!fs.existsSync(path.join(root, 'tests/web/node_modules/playwright-core'))) {
  console.log('web page: skipped, playwright-core is not installed (make web-test-deps)');
  process.exit(0);
}
const { launch, noise, openPage, serve, tempDir, wav } = await import('../tests/web/harness.mjs');

const SECONDS = 5;
const dir = tempDir('bench');
fs.writeFileSync(path.join(dir, 'loud.wav'), wav(noise(44100 * 2 * 30, 7), 44100, 2));
const server = await serve(site, dir);
const browser = await launch();
const rows = [
  ['plug-in picture, 1280 x 800 window', { width: 1280, height: 800 }, false],
  ['detail, 700 x 360 window', { width: 700, height: 360 }, true],
  ['detail, 1280 x 800 window', { width: 1280, height: 800 }, true],
];
const read = (page) => page.evaluate(() => {
  const stats = document.getElementById('stats');
  const canvas = document.getElementById('picture');
  return { frames: Number(stats.dataset.frames), skipped: Number(stats.dataset.skipped), fps: stats.dataset.fps,
           at: performance.now(), workers: /(\d+) workers?/.exec(stats.textContent)[1],
           traced: `${canvas.width} x ${canvas.height}` +
                   (Number(stats.dataset.divisor) > 1 ? ` (/${stats.dataset.divisor})` : '') };
});
console.log(`\n${'web page, Chromium'.padEnd(36)} ${'shown/s'.padStart(8)} ${'skipped/s'.padStart(10)} ` +
            `${'status says'.padStart(12)} ${'workers'.padStart(8)} ${'traced'.padStart(18)}`);
try {
  for (const [name, viewport, detail] of rows) {
    const page = await openPage(browser, `${server.url}/?song=/files/loud.wav`, { viewport });
    if (detail) await page.check('#detail');
    await page.waitForFunction(() => Number(document.getElementById('stats').dataset.frames) > 20, null,
                               { timeout: 30000 });
    await page.waitForTimeout(1000);
    const first = await read(page);
    await page.waitForTimeout(SECONDS * 1000);
    const last = await read(page);
    const wall = (last.at - first.at) / 1000;
    console.log(`${name.padEnd(36)} ${((last.frames - first.frames) / wall).toFixed(1).padStart(8)} ` +
                `${((last.skipped - first.skipped) / wall).toFixed(1).padStart(10)} ${`${last.fps} fps`.padStart(12)} ` +
                `${last.workers.padStart(8)} ${last.traced.padStart(18)}`);
    await page.close();
  }
} finally {
  await browser.close();
  server.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
