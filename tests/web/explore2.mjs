import fs from 'node:fs';
import path from 'node:path';
import { wav, noise, tempDir, serve, launch, openPage } from './harness.mjs';
const dir = tempDir('explore');
const rate = 44100;
fs.writeFileSync(path.join(dir, 'loud.wav'), wav(noise(rate * 10 * 2), rate, 2));
fs.copyFileSync('/tmp/silent-video.webm', path.join(dir, 'silent.webm'));
fs.copyFileSync('/tmp/sound-video.webm', path.join(dir, 'sound.webm'));
const server = await serve('/work/wt/issue12/build/web', dir);
const browser = await launch();
const page = await openPage(browser, `${server.url}/?song=/files/loud.wav`);
page.on('console', m => console.log('console:', m.text()));
await page.waitForTimeout(1500);
const a = await page.evaluate(() => ({...document.getElementById('stats').dataset, t: performance.now()}));
await page.waitForTimeout(5000);
const b = await page.evaluate(() => ({...document.getElementById('stats').dataset, t: performance.now(), text: document.getElementById('stats').textContent, msg: document.getElementById('message').textContent}));
console.log(a, b, (b.frames - a.frames) / ((b.t - a.t) / 1000));
for (const f of ['silent.webm', 'sound.webm']) {
  const p = await openPage(browser, `${server.url}/?song=/files/${f}`);
  await p.waitForTimeout(2000);
  console.log(f, await p.textContent('#message'), await p.evaluate(() => document.getElementById('stats').dataset.frames));
}
await browser.close(); server.close();
