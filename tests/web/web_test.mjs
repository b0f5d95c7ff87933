// The web page in headless Chromium, one case per run:
//   node web_test.mjs CASE --site build/web --render path/to/tallix-render
// Exit status 0 passed, 1 failed, 77 skipped (the page is not built).
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { fileURLToPath, pathToFileURL } from 'node:url';
import zlib from 'node:zlib';

const here = path.dirname(fileURLToPath(import.meta.url));
const args = process.argv.slice(2);
const option = (name) => {
  const at = args.indexOf(name);
  return at >= 0 ? args[at + 1] : undefined;
};
const which = args[0];
const site = path.resolve(option('--site') || path.join(here, '../../build/web'));
const render = option('--render');

if (!fs.existsSync(path.join(site, 'index.html'))) {
  console.log(`skipped: no page at ${site} (make web builds it)`);
  process.exit(77);
}
if (!fs.existsSync(path.join(here, 'node_modules', 'playwright-core'))) {
  console.log(`skipped: playwright-core is not installed (make web-test-deps: npm ci in ${here})`);
  process.exit(77);
}
const { wav, wavOf, noise, tempDir, serve, launch, tallixRender, openPage, chromiumPath } = await import('./harness.mjs');
if (!fs.existsSync(chromiumPath())) {
  console.log('skipped: no Chromium (the Debian package chromium: scripts/install-deps.sh web, '
              + 'or TALLIX_CHROMIUM=/path/to/chromium)');
  process.exit(77);
}

const FPS = 40;

// Stereo or mono 16-bit samples of `seconds`, from a sample function.
function samples(rate, channels, seconds, sampleAt) {
  const count = Math.round(rate * seconds);
  const out = new Int16Array(count * channels);
  for (let i = 0; i < count; ++i) {
    for (let c = 0; c < channels; ++c) out[i * channels + c] = sampleAt(i, c);
  }
  return out;
}

// Silence, then a sine, then full-scale noise, then a quiet tone: every level
// from 0 to the limit, and the extremes -32768 and 32767.
function mixedSong(rate, channels, seconds) {
  const loud = noise(Math.round(rate * seconds) * channels, 777);
  return samples(rate, channels, seconds, (i, c) => {
    const t = i / rate;
    const part = Math.floor((t / seconds) * 4);
    if (part === 0) return 0;
    if (part === 1) return Math.round(Math.sin(2 * Math.PI * (220 + 110 * c) * t) * 30000);
    if (part === 2) return i % 97 === 0 ? (c ? 32767 : -32768) : loud[i * channels + c];
    return Math.round(Math.sin(2 * Math.PI * 1000 * t) * 300);
  });
}

function checksumsOfTallixRender(file, frames) {
  return tallixRender(render, [file, '--checksums', '--quiet', ...(frames ? ['--frames', String(frames)] : [])]);
}

async function exactChecksums(browser, server, file, query) {
  const page = await openPage(browser, `${server.url}/?song=/files/${file}&exact${query}`);
  await page.waitForSelector('#checksums[data-done]', { state: 'attached', timeout: 120000 });
  const text = await page.textContent('#checksums');
  assert.deepEqual(page.errors, []);
  return { page, text };
}

// An 8-bit RGB PNG as libpng's simplified writer makes it, as RGB bytes.
function readPng(file) {
  const data = fs.readFileSync(file);
  let at = 8;
  let width = 0;
  let height = 0;
  const idat = [];
  while (at < data.length) {
    const length = data.readUInt32BE(at);
    const type = data.toString('latin1', at + 4, at + 8);
    const body = data.subarray(at + 8, at + 8 + length);
    if (type === 'IHDR') {
      width = body.readUInt32BE(0);
      height = body.readUInt32BE(4);
      assert.equal(body[8], 8, 'bit depth');
      assert.equal(body[9], 2, 'colour type RGB');
      assert.equal(body[12], 0, 'not interlaced');
    } else if (type === 'IDAT') {
      idat.push(body);
    }
    at += 12 + length;
  }
  const raw = zlib.inflateSync(Buffer.concat(idat));
  const stride = width * 3;
  const rgb = Buffer.alloc(stride * height);
  for (let y = 0; y < height; ++y) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let x = 0; x < stride; ++x) {
      const a = x >= 3 ? rgb[y * stride + x - 3] : 0;
      const b = y > 0 ? rgb[(y - 1) * stride + x] : 0;
      const c = x >= 3 && y > 0 ? rgb[(y - 1) * stride + x - 3] : 0;
      let predictor = 0;
      if (filter === 1) predictor = a;
      else if (filter === 2) predictor = b;
      else if (filter === 3) predictor = (a + b) >> 1;
      else if (filter === 4) {
        const p = a + b - c;
        const pa = Math.abs(p - a);
        const pb = Math.abs(p - b);
        const pc = Math.abs(p - c);
        predictor = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
      }
      rgb[y * stride + x] = (line[x] + predictor) & 0xff;
    }
  }
  return { width, height, rgb };
}

// The canvas's pixels, RGBA, with what the status line says at the same
// moment (the page draws and counts in one step).
async function canvasNow(page) {
  return page.evaluate(() => {
    const canvas = document.getElementById('picture');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const text = document.getElementById('stats').textContent;
    const frame = /frame (\d+)/.exec(text);
    return { width: canvas.width, height: canvas.height, rgba: Array.from(data), frame: frame && Number(frame[1]),
             levels: document.getElementById('stats').dataset.levels.split(' ').map(Number) };
  });
}

// Pixels of a canvas that differ from an RGB picture of the same size.
function differingPixels(shown, expected) {
  assert.deepEqual([shown.width, shown.height], [expected.width, expected.height], 'the picture\'s size');
  let differing = 0;
  for (let i = 0, j = 0; i < expected.rgb.length; i += 3, j += 4) {
    if (shown.rgba[j] !== expected.rgb[i] || shown.rgba[j + 1] !== expected.rgb[i + 1] ||
        shown.rgba[j + 2] !== expected.rgb[i + 2] || shown.rgba[j + 3] !== 255) ++differing;
  }
  return differing;
}

// The live picture shows spheres (some of its pixels lit, in many
// colours) and moves: a blank or frozen canvas fails.
async function assertLivePicture(page, what) {
  const look = () => page.evaluate(() => {
    const canvas = document.getElementById('picture');
    const data = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    let lit = 0;
    const colours = new Set();
    for (let i = 0; i < data.length; i += 4) {
      if (data[i] + data[i + 1] + data[i + 2] > 30) ++lit;
      colours.add((data[i] << 16) | (data[i + 1] << 8) | data[i + 2]);
    }
    let hash = 0;
    for (let i = 0; i < data.length; i += 97) hash = (Math.imul(hash, 31) + data[i]) | 0;
    return { lit: lit / (data.length / 4), colours: colours.size, hash };
  });
  const first = await look();
  await page.waitForTimeout(400);
  const second = await look();
  assert.ok(first.lit > 0.02 && first.colours > 50, `${what}: ${JSON.stringify(first)}: no spheres on the canvas`);
  assert.notEqual(first.hash, second.hash, `${what}: the picture stands still`);
}

// tallix-render's PNG of frame `frame` (numbered from 1) of a song.
function renderedFrame(dir, file, frame) {
  const out = path.join(dir, `frames-${path.basename(file)}-${frame}`);
  tallixRender(render, [file, '--out', out, '--frames', String(frame), '--quiet']);
  return readPng(path.join(out, `frame-${String(frame).padStart(4, '0')}.png`));
}

async function stats(page) {
  return page.evaluate(() => {
    const element = document.getElementById('stats');
    const audio = document.querySelector('#player audio');
    return { frames: Number(element.dataset.frames), skipped: Number(element.dataset.skipped),
             levels: element.dataset.levels.split(' ').map(Number), at: performance.now(),
             time: audio ? audio.currentTime : null, shown: /frame (\d+)/.test(element.textContent)
               ? Number(/frame (\d+)/.exec(element.textContent)[1]) : null };
  });
}

const message = (page) => page.textContent('#message');

// ---- the cases

const cases = {
  // Exact mode gives tallix-render's checksum lines, byte for byte: stereo
  // and mono, three rates, the whole song and past its end, both modules.
  async exact(dir, server, browser) {
    const songs = [
      { file: 'stereo-44100.wav', rate: 44100, channels: 2, seconds: 1.0, query: '' },
      { file: 'mono-22050.wav', rate: 22050, channels: 1, seconds: 0.8, query: '' },
      { file: 'stereo-48000.wav', rate: 48000, channels: 2, seconds: 0.5, query: '&frames=30' },
      { file: 'stereo-44100.wav', rate: 44100, channels: 2, seconds: 1.0, query: '&wasm=scalar&frames=12' },
    ];
    for (const song of songs) {
      const file = path.join(dir, song.file);
      if (!fs.existsSync(file)) fs.writeFileSync(file, wav(mixedSong(song.rate, song.channels, song.seconds), song.rate, song.channels));
      const frames = /frames=(\d+)/.exec(song.query);
      const expected = checksumsOfTallixRender(file, frames && frames[1]);
      const { page, text } = await exactChecksums(browser, server, song.file, song.query);
      assert.equal(text, expected, `${song.file}${song.query}`);
      await page.close();
    }
    // FLAC is lossless: its rate read from its header, the same lines.
    const flac = path.join(dir, 'mono-22050.flac');
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', path.join(dir, 'mono-22050.wav'), flac]);
    const { text } = await exactChecksums(browser, server, 'mono-22050.flac', '');
    assert.equal(text, checksumsOfTallixRender(flac), 'mono-22050.flac');

    // Every depth as tallix-render reads it into 16 bits: integers deeper
    // than 16 bits keep their top 16, 8-bit ones are centred; a WAV below
    // the 3000 Hz the browser's decoder takes is read all the same. The
    // deep samples sit, at random, in the middle of a step of the high byte
    // or just below the next, where rounding the low bits would carry into
    // it: kept, the high byte stays; rounded, it flickers (middling levels).
    const deep = (bits, count, seed) => {
      const out = [];
      let x = seed;
      for (let i = 0; i < count; ++i) {
        x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
        const step = -((i >> 12) & 1) * 2 ** (bits - 8);
        const below = 2 ** (bits - 8) - 2 ** (bits - 17) + (x & (2 ** (bits - 17) - 1));
        out.push(bits > 16 ? step + ((x >>> 20) & 1 ? below : 2 ** (bits - 9))
                           : Math.floor((x / 2 ** 32) * 2 ** bits) - 2 ** (bits - 1));
      }
      return out;
    };
    const depths = [
      { file: 'pcm24.wav', rate: 44100, channels: 2, bits: 24 },
      { file: 'pcm32.wav', rate: 48000, channels: 1, bits: 32 },
      { file: 'pcm8.wav', rate: 11025, channels: 2, bits: 8 },
      { file: 'pcm16-2000.wav', rate: 2000, channels: 1, bits: 16 },
    ];
    for (const { file, rate, channels, bits } of depths) {
      fs.writeFileSync(path.join(dir, file), wavOf(deep(bits, rate * channels, bits), rate, channels, { bits }));
    }
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', path.join(dir, 'pcm24.wav'), '-c:a', 'flac',
                            path.join(dir, 'pcm24.flac')]);
    // Floats are x * 32768 rounded half away from zero and clamped to 16
    // bits, by both: halves, both signs, and values past full scale. They
    // also give the lines of the 16-bit WAV of those rounded samples.
    const rounded = (x) => Math.max(-32768, Math.min(32767, Math.sign(x) * Math.round(Math.abs(x) * 32768)));
    const base = noise(44100 * 2, 41);
    const floats = Array.from(base, (s, i) => [s, s + 0.5, s - 0.5, s + 0.3, s - 0.7, s * 1.5][i % 6] / 32768);
    fs.writeFileSync(path.join(dir, 'rounded.wav'), wav(Int16Array.from(floats, rounded), 44100, 2));
    for (const bits of [32, 64]) {
      fs.writeFileSync(path.join(dir, `float${bits}.wav`), wavOf(floats, 44100, 2, { bits, float: true }));
    }
    const roundedLines = checksumsOfTallixRender(path.join(dir, 'rounded.wav'));
    for (const file of [...depths.map((d) => d.file), 'pcm24.flac', 'float32.wav', 'float64.wav']) {
      const { page, text } = await exactChecksums(browser, server, file, '');
      assert.equal(text, checksumsOfTallixRender(path.join(dir, file)), file);
      if (file.startsWith('float')) assert.equal(text, roundedLines, `${file} against rounded.wav`);
      await page.close();
    }
  },

  // The canvas after exact mode holds tallix-render's PNG of the last frame.
  async canvas(dir, server, browser) {
    const rate = 44100;
    const file = path.join(dir, 'song.wav');
    fs.writeFileSync(file, wav(mixedSong(rate, 2, 2.0), rate, 2));
    for (const frame of [7, 52]) {
      const expected = renderedFrame(dir, file, frame);
      const { page } = await exactChecksums(browser, server, 'song.wav', `&frames=${frame}`);
      assert.equal(differingPixels(await canvasNow(page), expected), 0,
                   `pixels of frame ${frame} that differ from tallix-render's PNG`);
      await page.close();
    }
  },

  // Live through the audio element. In the silent start every byte is 0,
  // so the canvas holds tallix-render's picture of the very frame the page
  // says it shows. Then full-scale noise: the highest levels, frames that
  // keep up with the sound (none queued), a picture that moves; mute and a
  // low volume leave the picture as it is; paused (the space key), the
  // counter stands still.
  async live(dir, server, browser) {
    const rate = 44100;
    const silent = 2.5;
    // Mono: both channels must see it.
    const seconds = 30;
    const song = new Int16Array(rate * seconds);
    song.set(noise((seconds - silent) * rate, 99), silent * rate);
    fs.writeFileSync(path.join(dir, 'loud.wav'), wav(song, rate, 1));
    const silence = path.join(dir, 'silence.wav');
    fs.writeFileSync(silence, wav(new Int16Array(rate * silent), rate, 1));
    const page = await openPage(browser, `${server.url}/?song=/files/loud.wav`);
    await page.waitForFunction(() => Number(document.getElementById('stats').dataset.frames) > 20);
    const quiet = await canvasNow(page);
    assert.deepEqual(quiet.levels, [0, 0], 'levels in the silent part');
    assert.ok(quiet.frame > 20 && quiet.frame < silent * 40 - 10, `frame ${quiet.frame} in the silent part`);

    await page.waitForFunction((t) => document.querySelector('#player audio').currentTime > t, silent + 0.5);
    const loud = await canvasNow(page);
    const first = await stats(page);
    await page.waitForTimeout(2000);
    const last = await stats(page);
    const due = Math.floor(last.time * 40) - Math.floor(first.time * 40);
    const shown = last.frames - first.frames;
    const skipped = last.skipped - first.skipped;
    assert.ok(shown >= due / 2, `${shown} frames shown of ${due} due`);
    assert.ok(shown + skipped <= due + 2, `${shown} shown and ${skipped} skipped of ${due} due: frames queued`);
    assert.ok(last.shown >= Math.floor(last.time * 40) - 3, `frame ${last.shown} shown at ${last.time} s: behind`);
    assert.ok(last.levels.every((level) => level >= 120), `levels ${last.levels} of full-scale noise`);
    const moved = await canvasNow(page);
    assert.ok(differingPixels(moved, { width: loud.width, height: loud.height,
                                       rgb: loud.rgba.filter((_, i) => i % 4 !== 3) }) > 100, 'the picture moves');

    // What is heard is not what the plug-in is handed: mute (button, key or
    // the element itself) and a low volume keep the levels.
    const levelsAfter = async (what, change) => {
      await page.evaluate(change);
      const now = (await stats(page)).frames;
      await page.waitForFunction((n) => Number(document.getElementById('stats').dataset.frames) > n + 10, now);
      const got = (await stats(page)).levels;
      assert.ok(got.every((level) => level >= 120), `levels ${got} after ${what}`);
    };
    await levelsAfter('the mute button', () => document.getElementById('mute').click());
    assert.equal(await page.getAttribute('#mute', 'aria-pressed'), 'true');
    await levelsAfter('m, unmuting', () => {});
    await page.keyboard.press('m');
    assert.equal(await page.getAttribute('#mute', 'aria-pressed'), 'false');
    await levelsAfter('muting the element', () => { document.querySelector('#player audio').muted = true; });
    assert.equal(await page.getAttribute('#mute', 'aria-pressed'), 'true', 'the element\'s mute handed to the page');
    await page.keyboard.press('m');
    await levelsAfter('volume 0.05', () => {
      const volume = document.getElementById('volume');
      volume.value = '0.05';
      volume.dispatchEvent(new Event('input'));
    });

    // Paused, the counter stands still.
    await page.keyboard.press(' ');
    await page.waitForFunction(() => /^Paused: loud\.wav\./.test(document.getElementById('message').textContent));
    await page.waitForTimeout(300);
    const paused = await stats(page);
    await page.waitForTimeout(1000);
    assert.equal((await stats(page)).frames, paused.frames, 'frames while paused');
    assert.deepEqual(page.errors, []);
    // Rendered last: the song plays on meanwhile.
    assert.equal(differingPixels(quiet, renderedFrame(dir, silence, quiet.frame)), 0,
                 `pixels of live frame ${quiet.frame} that differ from tallix-render's`);
  },

  // The microphone through Chromium's fake capture device, looping a file of
  // silence and noise: the levels follow it. The status line says what
  // plays before, while and after it listens.
  async microphone(dir, server) {
    const rate = 48000;
    const clip = new Int16Array(rate * 2 * 2);
    clip.set(noise(rate * 2, 5), rate * 2);
    const file = path.join(dir, 'room.wav');
    fs.writeFileSync(file, wav(clip, rate, 2));
    fs.writeFileSync(path.join(dir, 'song.wav'), wav(noise(rate * 3 * 2, 8), rate, 2));
    const browser = await launch(['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream',
                                  `--use-file-for-fake-audio-capture=${file}`]);
    const says = (page, pattern) => page.waitForFunction((p) => new RegExp(p).test(
      document.getElementById('message').textContent), pattern.source, { timeout: 10000 });
    try {
      const page = await openPage(browser, `${server.url}/`);
      await says(page, /^No song yet/);
      await page.click('#mic');
      await page.waitForFunction(() => Number(document.getElementById('stats').dataset.frames) > 10,
                                 null, { timeout: 20000 });
      await says(page, /^Listening to the microphone\.\s*$/);
      const seen = [];
      for (let i = 0; i < 50; ++i) {
        seen.push((await stats(page)).levels);
        await page.waitForTimeout(100);
      }
      const silent = seen.filter((levels) => levels[0] === 0 && levels[1] === 0).length;
      const loud = seen.filter((levels) => levels[0] >= 12 && levels[1] >= 12).length;
      console.log(`microphone: ${silent} silent and ${loud} loud of ${seen.length} samples of the levels`);
      assert.ok(silent >= 5, 'levels 0 while the room is silent');
      assert.ok(loud >= 5, 'beads while it is loud');
      await assertLivePicture(page, 'the microphone');
      await page.click('#mic');
      await says(page, /^No song yet/);
      assert.equal(await page.textContent('#mic'), 'Microphone');

      // A song, the microphone over it, the song again, to its end.
      await page.setInputFiles('#file', path.join(dir, 'song.wav'));
      await says(page, /^Playing song\.wav\.\s*$/);
      await page.click('#mic');
      await says(page, /^Listening to the microphone\.\s*$/);
      await page.click('#mic');
      await says(page, /^Paused: song\.wav\.\s*$/);
      await page.click('#play');
      await says(page, /^Playing song\.wav\.\s*$/);
      await says(page, /^song\.wav ended\.\s*$/);
      assert.equal(await page.textContent('#play'), 'Play');
      assert.deepEqual(page.errors, []);
    } finally {
      await browser.close();
    }
  },

  // Bad input gives its message; the song that plays keeps playing.
  async 'bad-input'(dir, server, browser) {
    const rate = 44100;
    fs.writeFileSync(path.join(dir, 'song.wav'), wav(noise(rate * 20 * 2, 3), rate, 2));
    const junk = Buffer.alloc(5000);
    for (let i = 0; i < junk.length; ++i) junk[i] = (i * 7919) & 0xff;
    const files = {
      'junk.mp3': junk,
      'empty.wav': Buffer.alloc(0),
      'silent.webm': null,
    };
    const video = path.join(dir, 'silent.webm');
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'color=c=blue:s=64x64:d=2', '-c:v', 'libvpx',
                            '-b:v', '100k', video]);
    const page = await openPage(browser, `${server.url}/?song=/files/song.wav`);
    await page.waitForFunction(() => Number(document.getElementById('stats').dataset.frames) > 10);
    // Each beside what plays.
    const expected = {
      'junk.mp3': /^Playing song\.wav\. The browser cannot play junk\.mp3/,
      'empty.wav': /^Playing song\.wav\. empty\.wav is empty/,
      'silent.webm': /^Playing song\.wav\. silent\.webm has no sound/,
    };
    for (const [name, bytes] of Object.entries(files)) {
      const file = path.join(dir, name);
      if (bytes) fs.writeFileSync(file, bytes);
      const before = await page.evaluate(() => document.querySelector('#player audio').currentTime);
      await page.setInputFiles('#file', file);
      await page.waitForFunction((pattern) => new RegExp(pattern).test(document.getElementById('message').textContent),
                                 expected[name].source, { timeout: 10000 });
      await page.waitForTimeout(300);
      const state = await page.evaluate(() => {
        const element = document.querySelector('#player audio');
        return { paused: element.paused, time: element.currentTime, src: element.src };
      });
      assert.equal(state.paused, false, `the song plays on after ${name}`);
      assert.ok(state.time > before, `the song moves on after ${name}`);
      assert.ok(state.src.endsWith('/files/song.wav'), `the same song after ${name}`);
    }
    // Of several files dropped on the page, the first that plays.
    await page.evaluate(async () => {
      const blob = await (await fetch('/files/song.wav')).blob();
      const junk = await (await fetch('/files/junk.mp3')).blob();
      const transfer = new DataTransfer();
      transfer.items.add(new File([junk], 'bad.mp3', { type: 'audio/mpeg' }));
      transfer.items.add(new File([blob], 'dropped.wav', { type: 'audio/wav' }));
      transfer.items.add(new File([blob], 'third.wav', { type: 'audio/wav' }));
      document.getElementById('stage').dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true,
                                                                          cancelable: true }));
    });
    await page.waitForFunction(() => /^Playing dropped\.wav\.\s*$/.test(document.getElementById('message').textContent));
    await page.waitForTimeout(500);
    assert.match(await message(page), /^Playing dropped\.wav\./, 'the third file is not taken');
    await assertLivePicture(page, 'the dropped song');
    // A song= that names nothing.
    const nothing = await openPage(browser, `${server.url}/?song=`);
    await nothing.waitForFunction(() => /song= names no song/.test(document.getElementById('message').textContent));
    await nothing.close();

    // Exact mode on bad input, on songs over its limit (told from the header
    // or the browser's first look, before the song is read and decoded
    // whole), and on bad values in the address, each with its own message.
    const minutes = 30;
    fs.writeFileSync(path.join(dir, 'long.wav'), wav(noise(8000 * 60 * minutes, 5), 8000, 1));
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', path.join(dir, 'long.wav'), path.join(dir, 'long.flac')]);
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'anullsrc=r=8000:cl=mono', '-t', '1200',
                            '-c:a', 'libmp3lame', '-b:a', '8k', path.join(dir, 'long.mp3')]);
    const longer = /up to 10 minutes; \/files\/long\.\w+ is longer \(\d+ min 0 s\)/;
    const exactCases = [
      ['junk.mp3', '&frames=3', /cannot decode/], ['empty.wav', '&frames=3', /is empty/],
      ['missing.wav', '&frames=3', /Cannot fetch/],
      ['long.wav', '', longer], ['long.flac', '', longer], ['long.mp3', '', longer],
      ['song.wav', '&frames=', /frames= gives no number of frames/],
      ['song.wav', '&frames=-1', /frames=-1 is below 1/],
      ['song.wav', '&frames=abc', /frames=abc is not a number/],
      ['song.wav', '&frames=1e3', /frames=1e3 is not written in digits: write frames=1000\./],
      ['song.wav', '&frames=2.5', /frames=2\.5 is not a whole number/],
      ['song.wav', '&frames=0', /frames=0 renders nothing/],
      ['song.wav', '&frames=100000001', /frames=100000001 is more than the 100000000 frames/],
      ['', '', /song= names no song/],
    ];
    for (const [name, query, pattern] of exactCases) {
      const song = name ? `/files/${name}` : '';
      const exact = await openPage(browser, `${server.url}/?song=${song}&exact${query}`,
                                   { expectedConsole: [/404 \(Not Found\)/] });
      await exact.waitForFunction((p) => new RegExp(p).test(document.getElementById('message').textContent),
                                  pattern.source, { timeout: 10000 });
      assert.deepEqual(exact.errors, [], `${name}${query}`);
      await exact.close();
    }
    for (const name of ['long.wav', 'long.flac']) {
      const whole = fs.statSync(path.join(dir, name)).size;
      assert.ok(server.sent[`/files/${name}`] < whole / 2, `${server.sent[`/files/${name}`]} bytes of ${name}'s ${whole} sent`);
    }
    // A long run shows how far it is and stops when asked.
    const run = await openPage(browser, `${server.url}/?song=/files/song.wav&exact&frames=100000000`);
    await run.waitForFunction(() => /^Exact mode: frame \d+ of 100000000 of .* left\./
      .test(document.getElementById('message').textContent));
    await run.click('#stop');
    await run.waitForFunction(() => /^Exact mode stopped after \d+ of 100000000 frames/
      .test(document.getElementById('message').textContent));
    const partial = await run.textContent('#checksums');
    assert.match(partial, /^frame-000000001 [0-9a-f]{16}\n/);
    assert.equal(await run.getAttribute('#checksums', 'data-done'), null);
    assert.deepEqual(run.errors, []);
    await run.close();
    assert.deepEqual(page.errors, []);

    // A wasm module that does not load: a message, and the song plays on.
    const broken = await serve(site, dir, { brokenWasm: true });
    try {
      const failing = await openPage(browser, `${broken.url}/?song=/files/song.wav`);
      await failing.waitForFunction(() => /worker failed/.test(document.getElementById('message').textContent),
                                    null, { timeout: 10000 });
      await failing.waitForFunction(() => document.querySelector('#player audio') &&
                                    document.querySelector('#player audio').currentTime > 1.5);
      // Still said once the song plays: the picture stays stopped, and why.
      assert.match(await failing.evaluate(() => document.getElementById('message').textContent), /worker failed/);
      assert.deepEqual(failing.errors, []);
      // Tried once (the module loader itself retries once), not on every tick.
      const fetched = Object.entries(broken.requests).filter(([name]) => name.endsWith('.wasm'))
        .reduce((sum, [, count]) => sum + count, 0);
      assert.ok(fetched <= 3, `${fetched} requests for the module: ${JSON.stringify(broken.requests)}`);
    } finally {
      broken.close();
    }
  },

  // The page's controls: the first screen and what it says while a song
  // loads, Tab through the controls in
  // the bar's order, the keys and their overlay, the bar that hides while
  // music plays and the pointer rests, the drop highlight.
  async controls(dir, server, browser) {
    fs.writeFileSync(path.join(dir, 'song.wav'), wav(mixedSong(44100, 2, 40), 44100, 2));
    const page = await openPage(browser, `${server.url}/`, { viewport: { width: 1280, height: 800 } });
    assert.ok(await page.isVisible('#welcome'), 'the first screen');
    assert.match(await page.textContent('#welcome'), /Drop a song.*Open song.*Microphone/s);
    assert.equal(await page.getByRole('img', { name: /Quorvex visualization/ }).count(), 1, 'the canvas\'s name');
    // While the song loads, the picture area says so.
    const sawLoading = page.evaluate(() => new Promise((resolve) => {
      const box = document.getElementById('loading');
      new MutationObserver(() => {
        if (box.textContent === 'Opening song.wav…') resolve(true);
      }).observe(box, { childList: true, characterData: true, subtree: true });
    }));
    await page.setInputFiles('#file', path.join(dir, 'song.wav'));
    assert.equal(await sawLoading, true);
    await page.waitForFunction(() => Number(document.getElementById('stats').dataset.frames) > 5);
    assert.ok(!(await page.isVisible('#welcome')), 'the first screen gone once a song plays');
    assert.equal(await page.textContent('#loading'), '');

    const order = [];
    await page.evaluate(() => document.activeElement.blur());
    for (let i = 0; i < 10; ++i) {
      await page.keyboard.press('Tab');
      order.push(await page.evaluate(() => document.activeElement.id || document.activeElement.tagName));
    }
    assert.deepEqual(order, ['file', 'mic', 'play', 'seek', 'mute', 'volume', 'scale', 'detail', 'fullscreen', 'keys'],
                     'Tab order');
    await page.evaluate(() => document.activeElement.blur());

    const audio = () => page.evaluate(() => {
      const element = document.querySelector('#player audio');
      return { time: element.currentTime, paused: element.paused, volume: Number(document.getElementById('volume').value) };
    });
    await page.keyboard.press('?');
    assert.ok(await page.isVisible('#help'), '? shows the keys');
    assert.match(await page.textContent('#help'), /Space.*play.*fullscreen/s);
    await page.keyboard.press('Escape');
    assert.ok(!(await page.isVisible('#help')), 'Esc closes them');
    await page.waitForFunction(() => document.querySelector('#player audio').currentTime > 1);
    const before = await audio();
    await page.keyboard.press('ArrowRight');
    const later = await audio();
    assert.ok(later.time - before.time >= 4.9 && later.time - before.time < 6, `→: ${before.time} to ${later.time}`);
    await page.keyboard.press('ArrowLeft');
    const back = await audio();
    assert.ok(Math.abs(back.time - before.time) < 1, `←: ${later.time} to ${back.time}`);
    await page.keyboard.press('ArrowDown');
    await page.keyboard.press('ArrowDown');
    assert.equal((await audio()).volume, 0.9, '↓ twice');
    await page.keyboard.press('ArrowUp');
    assert.equal((await audio()).volume, 0.95, '↑');
    await page.keyboard.press('f');
    await page.waitForFunction(() => document.fullscreenElement !== null);
    await page.keyboard.press('f');
    await page.waitForFunction(() => document.fullscreenElement === null);
    await page.keyboard.press(' ');
    await page.waitForFunction(() => document.querySelector('#player audio').paused);

    // Paused, the bar stays; playing, it hides after 3 s without the pointer
    // and comes back when it moves.
    await page.mouse.move(600, 300);
    await page.waitForTimeout(3500);
    assert.equal(await page.evaluate(() => document.body.classList.contains('idle')), false, 'the bar while paused');
    await page.keyboard.press(' ');
    await page.waitForFunction(() => document.body.classList.contains('idle'), null, { timeout: 6000 });
    await page.mouse.move(610, 310);
    assert.equal(await page.evaluate(() => document.body.classList.contains('idle')), false, 'the bar after a move');

    // The highlight stays while the pointer moves over the page's parts.
    const dragging = () => page.evaluate(() => document.body.classList.contains('dragging'));
    const drag = (type, id) => page.evaluate(([t, i]) => document.getElementById(i).dispatchEvent(
      new DragEvent(t, { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() })), [type, id]);
    await drag('dragenter', 'stage');
    await drag('dragenter', 'picture');
    await drag('dragleave', 'stage');
    assert.equal(await dragging(), true, 'over the picture');
    await drag('dragleave', 'picture');
    assert.equal(await dragging(), false, 'off the page');
    assert.deepEqual(page.errors, []);
  },

  // The server of `make web-serve`: byte ranges, lengths, validators, types,
  // gzip; through it a `?song=` link to an MP3 seeks, an Ogg shows its
  // length, and a new pool of workers fetches no module again.
  async serve(dir, server, browser) {
    const song = path.join(dir, 'song.wav');
    fs.writeFileSync(song, wav(mixedSong(44100, 2, 30), 44100, 2));
    for (const [name, codec] of [['song.mp3', 'libmp3lame'], ['song.ogg', 'libvorbis']]) {
      execFileSync('ffmpeg', ['-v', 'error', '-y', '-i', song, '-c:a', codec, path.join(dir, name)]);
    }
    const mp3 = fs.readFileSync(path.join(dir, 'song.mp3'));
    const wasm = fs.readFileSync(path.join(site, 'tallix-simd.wasm'));
    const get = (url, headers = {}, method = 'GET') => new Promise((resolve, reject) => {
      http.request(`${server.url}${url}`, { method, headers }, (response) => {
        const parts = [];
        response.on('data', (part) => parts.push(part));
        response.on('end', () => resolve({ status: response.statusCode, headers: response.headers,
                                           body: Buffer.concat(parts) }));
      }).on('error', reject).end();
    });
    const whole = await get('/files/song.mp3');
    const size = mp3.length;
    const etag = whole.headers.etag;
    const cases = [
      { url: '/files/song.mp3', want: 200, body: mp3, headers: { 'accept-ranges': 'bytes', 'content-type': 'audio/mpeg',
                                                                'content-length': String(size) } },
      { url: '/files/song.mp3', range: 'bytes=100-199', want: 206, body: mp3.subarray(100, 200),
        headers: { 'content-range': `bytes 100-199/${size}`, 'content-length': '100' } },
      { url: '/files/song.mp3', range: 'bytes=1000-', want: 206, body: mp3.subarray(1000),
        headers: { 'content-range': `bytes 1000-${size - 1}/${size}` } },
      { url: '/files/song.mp3', range: 'bytes=-10', want: 206, body: mp3.subarray(size - 10) },
      { url: '/files/song.mp3', range: `bytes=${size}-`, want: 416, headers: { 'content-range': `bytes */${size}` } },
      { url: '/files/song.mp3', range: 'bytes=5-9', ifRange: '"stale"', want: 200, body: mp3 },
      { url: '/files/song.mp3', ifNoneMatch: etag, want: 304, body: Buffer.alloc(0) },
      { url: '/files/song.mp3', method: 'HEAD', want: 200, body: Buffer.alloc(0),
        headers: { 'content-length': String(size) } },
      { url: '/files/song.ogg', want: 200, headers: { 'content-type': 'audio/ogg' } },
      { url: '/tallix-simd.wasm', gzip: true, want: 200, unzipped: wasm,
        headers: { 'content-type': 'application/wasm', 'content-encoding': 'gzip', vary: 'Accept-Encoding' } },
      { url: '/', want: 200, headers: { 'content-type': 'text/html; charset=utf-8', 'cache-control': 'no-cache' } },
      { url: '/..%2f..%2f..%2fetc%2fpasswd', want: 404 },
      { url: '/missing.wav', want: 404 },
    ];
    for (const c of cases) {
      const headers = {};
      if (c.range) headers.range = c.range;
      if (c.ifRange) headers['if-range'] = c.ifRange;
      if (c.ifNoneMatch) headers['if-none-match'] = c.ifNoneMatch;
      if (c.gzip) headers['accept-encoding'] = 'gzip, deflate';
      const got = await get(c.url, headers, c.method);
      const what = `${c.method || 'GET'} ${c.url} ${JSON.stringify(headers)}`;
      assert.equal(got.status, c.want, what);
      for (const [name, value] of Object.entries(c.headers || {})) assert.equal(got.headers[name], value, `${what}: ${name}`);
      if (c.body) assert.ok(got.body.equals(c.body), `${what}: the body`);
      if (c.unzipped) assert.ok(zlib.gunzipSync(got.body).equals(c.unzipped), `${what}: the gunzipped body`);
      if (got.status === 200 && !c.method) assert.equal(Number(got.headers['content-length']), got.body.length, what);
    }

    const page = await openPage(browser, `${server.url}/?song=/files/song.mp3`);
    await page.waitForFunction(() => Number(document.getElementById('stats').dataset.frames) > 10);
    const seek = await page.evaluate(async () => {
      const element = document.querySelector('#player audio');
      const seekable = element.seekable.length ? element.seekable.end(0) : 0;
      element.currentTime = 15;
      await new Promise((resolve) => element.addEventListener('seeked', resolve, { once: true }));
      return { seekable, time: element.currentTime };
    });
    assert.ok(seek.seekable > 25, `seekable to ${seek.seekable} s`);
    assert.ok(seek.time >= 15 && seek.time < 16, `at ${seek.time} s after the seek to 15`);
    await page.waitForFunction(() => document.querySelector('#player audio').currentTime > 15.5);
    // A new pool of workers (detail on and off) asks for no module again.
    const wasmRequests = () => server.requests['/tallix-simd.wasm'];
    const before = wasmRequests();
    for (const on of [true, false]) {
      await (on ? page.check('#detail') : page.uncheck('#detail'));
      await page.waitForFunction((n) => Number(document.getElementById('stats').dataset.frames) > n,
                                 (await stats(page)).frames + 5);
    }
    assert.equal(wasmRequests(), before, 'requests for the module after two new pools of workers');
    assert.deepEqual(page.errors, []);
    await page.close();

    const ogg = await openPage(browser, `${server.url}/?song=/files/song.ogg`);
    await ogg.waitForFunction(() => Number(document.getElementById('stats').dataset.frames) > 5);
    const duration = await ogg.evaluate(() => document.querySelector('#player audio').duration);
    assert.ok(Math.abs(duration - 30) < 0.5, `the Ogg's duration: ${duration}`);
    assert.deepEqual(ogg.errors, []);
  },

  // An hour-long song streams through the audio element: it plays from the
  // start and after a seek to its end.
  async 'long-song'(dir, server, browser) {
    const rate = 8000;
    const file = path.join(dir, 'hour.wav');
    fs.writeFileSync(file, wav(noise(rate * 3600, 21), rate, 1));
    const page = await openPage(browser, `${server.url}/`);
    await page.setInputFiles('#file', file);
    await page.waitForFunction(() => Number(document.getElementById('stats').dataset.frames) > 40, null,
                               { timeout: 30000 });
    await page.evaluate(() => { document.querySelector('#player audio').currentTime = 3590; });
    await page.waitForFunction(() => document.querySelector('#player audio').currentTime > 3592, null,
                               { timeout: 30000 });
    const shown = (await stats(page)).frames;
    await page.waitForTimeout(1000);
    const after = await stats(page);
    assert.ok(after.frames > shown + 30, `frames after the seek: ${after.frames - shown}`);
    // The jump of an hour's frames is a seek, not frames that came late.
    assert.ok(after.skipped < 40, `${after.skipped} frames counted as skipped across the seek`);
    assert.ok(after.levels.every((level) => level >= 12), `levels ${after.levels}: the sound after the seek`);
    await assertLivePicture(page, 'after the seek');
    assert.deepEqual(page.errors, []);
  },

  // Sizes: the picture fills the window at the largest whole-number
  // enlargement of the plug-in's 350 x 180 by default; a size picked is
  // never larger than fits, at any window size, and nothing overflows.
  // Fullscreen takes the largest that fits the screen. Detail mode: the
  // picture traced at the window's size, its rows shared among a worker per
  // core, gives the pixels of one worker tracing it whole.
  async detail(dir, server, browser) {
    // The page's divisor follows the frame core's table, second by second.
    // Under an .mjs name: node before 22 reads a plain .js outside a
    // "type": "module" package as CommonJS.
    const divisorModule = path.join(dir, 'detail-divisor.mjs');
    fs.copyFileSync(path.join(site, 'detail-divisor.js'), divisorModule);
    const { DetailDivisor, dividedSize } = await import(pathToFileURL(divisorModule));
    let divisor = new DetailDivisor();
    let name = '';
    let rows = 0;
    fs.readFileSync(path.join(here, '../data/detail-divisor.txt'), 'utf8').split('\n').forEach((line, at) => {
      if (line === '' || line.startsWith('#')) return;
      const where = `line ${at + 1} (${name}): ${line}`;
      let m;
      if (line.startsWith('case ')) {
        name = line.slice(5);
        divisor = new DetailDivisor();
      } else if ((m = /^size (\d+)x(\d+) (\d+) -> (\d+)x(\d+)$/.exec(line))) {
        const [width, height, by, w, h] = m.slice(1).map(Number);
        assert.deepEqual(dividedSize(width, height, by), { width: w, height: h }, where);
        ++rows;
      } else {
        m = /^(\d+) (\d+) ([\d.]+) -> (\d+)$/.exec(line);
        assert.ok(m, where);
        const [shown, skipped, busyMs, expected] = m.slice(1).map(Number);
        const before = divisor.divisor;
        const changed = divisor.addSecond({ shown, skipped, busyMs });
        assert.equal(divisor.divisor, expected, where);
        assert.equal(changed, divisor.divisor !== before, where);
        ++rows;
      }
    });
    assert.ok(rows > 40, `${rows} rows`);

    const rate = 44100;
    fs.writeFileSync(path.join(dir, 'song.wav'), wav(mixedSong(rate, 2, 40), rate, 2));
    const sizes = async (page) => page.evaluate(() => {
      const canvas = document.getElementById('picture');
      const box = canvas.getBoundingClientRect();
      const overflowing = [...document.querySelectorAll('body *')].filter((element) => {
        const r = element.getBoundingClientRect();
        return r.width > 0 && (r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5 || r.left < -0.5);
      }).map((element) => element.id || element.tagName);
      return { canvas: [canvas.width, canvas.height, box.width, box.height], overflowing,
               scroll: [document.documentElement.scrollWidth, document.documentElement.scrollHeight] };
    });
    // [window, size picked, the canvas's CSS size]
    const table = [
      [[1280, 800], 'fit', [1050, 540]],
      [[1280, 800], '4', [1050, 540]],
      [[1280, 800], '2', [700, 360]],
      [[1280, 800], '1', [350, 180]],
      [[1920, 1080], 'fit', [1750, 900]],
      [[390, 844], 'fit', [350, 180]],
      [[390, 844], '2', [350, 180]],
      [[320, 640], 'fit', [320, 320 * 180 / 350]],
    ];
    for (const [[width, height], scale, css] of table) {
      const page = await openPage(browser, `${server.url}/?song=/files/song.wav`, { viewport: { width, height } });
      await page.waitForFunction(() => Number(document.getElementById('stats').dataset.frames) > 3);
      await page.selectOption('#scale', scale);
      const got = await sizes(page);
      const what = `${width} x ${height}, size ${scale}`;
      assert.deepEqual(got.canvas.slice(0, 2), [350, 180], what);
      assert.ok(Math.abs(got.canvas[2] - css[0]) < 0.5 && Math.abs(got.canvas[3] - css[1]) < 0.5,
                `${what}: the canvas at ${got.canvas.slice(2)}, not ${css}`);
      assert.deepEqual(got.overflowing, [], `${what}: what overflows the window`);
      assert.deepEqual(got.scroll, [width, height], `${what}: the page's size`);
      assert.deepEqual(page.errors, []);
      await page.close();
    }

    const page = await openPage(browser, `${server.url}/?song=/files/song.wav`, { viewport: { width: 1280, height: 800 } });
    await page.waitForFunction(() => Number(document.getElementById('stats').dataset.frames) > 5);
    await page.click('#fullscreen');
    await page.waitForFunction(() => document.fullscreenElement !== null);
    await page.waitForTimeout(200);
    const [screenWidth, screenHeight] = await page.evaluate(() => [innerWidth, innerHeight]);
    const scale = Math.floor(Math.min(screenWidth / 350, screenHeight / 180));
    assert.deepEqual((await sizes(page)).canvas, [350, 180, 350 * scale, 180 * scale], 'fullscreen');
    await page.keyboard.press('d');
    await page.waitForFunction(() => document.getElementById('detail').checked);
    await page.waitForTimeout(200);
    assert.deepEqual((await sizes(page)).canvas, [screenWidth, screenHeight, screenWidth, screenHeight], 'detail, fullscreen');
    await page.evaluate(() => document.exitFullscreen());
    await page.waitForFunction(() => document.fullscreenElement === null);
    await page.waitForFunction(() => / 1280 × 800/.test(document.getElementById('stats').textContent), null,
                               { timeout: 20000 });
    const startFrames = (await stats(page)).frames;
    await page.waitForFunction((n) => Number(document.getElementById('stats').dataset.frames) > n + 3, startFrames,
                               { timeout: 20000 });
    await assertLivePicture(page, 'detail');
    // Paused, the live loop leaves the workers to the test.
    await page.evaluate(() => document.querySelector('#player audio').pause());
    await page.waitForTimeout(500);
    const result = await page.evaluate(async () => {
      const { FramePool, currentPool } = await import('./frame-pool.js');
      const waveform = new Uint8Array(1152);
      for (let i = 0; i < 1152; ++i) waveform[i] = (i * 37) & 0xff;
      const workers = currentPool({ detail: true });
      await workers.ready;
      const shared = await workers.render(123, waveform, 700, 360, 1);
      const one = new FramePool(1, () => {});
      await one.ready;
      const whole = await one.render(123, waveform, 700, 360, 1);
      one.close();
      let differing = 0;
      for (let i = 0; i < whole.pixels.length; ++i) if (whole.pixels[i] !== shared.pixels[i]) ++differing;
      return { workers: workers.count, cores: navigator.hardwareConcurrency, differing, checksum: whole.checksum,
               stats: document.getElementById('stats').textContent };
    });
    const expected = Math.max(2, Math.min(result.cores, 16));
    console.log(`detail: ${result.workers} workers on ${result.cores} cores`);
    assert.equal(result.workers, expected, 'a worker per core, from 2 to 16');
    assert.match(result.stats, new RegExp(`${expected} workers`));
    assert.equal(result.differing, 0, 'pixels that differ between shared rows and one worker');
    assert.match(result.checksum, /^[0-9a-f]{16}$/);
    assert.deepEqual(page.errors, []);
    await page.close();

    // A window of 3840 x 2400 device pixels, far more than any machine traces
    // 40 times a second: within seconds the page traces a whole-number part
    // of it, enlarged to the window's size, and says so.
    fs.writeFileSync(path.join(dir, 'loud.wav'), wav(noise(rate * 2 * 60, 7), rate, 2));
    const big = await openPage(browser, `${server.url}/?song=/files/loud.wav`,
                               { viewport: { width: 1280, height: 800 }, deviceScaleFactor: 3 });
    await big.check('#detail');
    // Read once the canvas and the status line have both caught up with it.
    const reduced = await (await big.waitForFunction(() => {
      const canvas = document.getElementById('picture');
      const box = canvas.getBoundingClientRect();
      const stats = document.getElementById('stats');
      const divisor = Number(stats.dataset.divisor);
      const said = `detail ${canvas.width} × ${canvas.height}`;
      if (!(divisor > 1 && canvas.width === Math.floor(3840 / divisor) && stats.textContent.includes(said))) return null;
      return { divisor, text: stats.textContent, frames: Number(stats.dataset.frames),
               canvas: [canvas.width, canvas.height, Math.round(box.width * devicePixelRatio),
                        Math.round(box.height * devicePixelRatio)] };
    }, null, { timeout: 30000 })).jsonValue();
    const k = reduced.divisor;
    console.log(`detail at 3840 x 2400: divided by ${k}`);
    assert.deepEqual(reduced.canvas, [Math.floor(3840 / k), Math.floor(2400 / k),
                                      Math.floor(3840 / k) * k, Math.floor(2400 / k) * k], 'enlarged k times');
    assert.match(reduced.text, new RegExp(`detail ${Math.floor(3840 / k)} × ${Math.floor(2400 / k)}, ` +
                                          `enlarged ${k} times to keep up`));
    assert.match(reduced.text, / \d+ skipped/);
    // The canvas, resized, is blank until the next frame comes.
    await big.waitForFunction((n) => Number(document.getElementById('stats').dataset.frames) > n + 2, reduced.frames);
    await assertLivePicture(big, 'detail, divided');
    assert.deepEqual(big.errors, []);
    await big.close();
  },
};

if (!cases[which]) {
  console.error(`unknown case '${which}' (one of: ${Object.keys(cases).join(', ')})`);
  process.exit(2);
}
const dir = tempDir(which);
const server = await serve(site, dir);
const browser = await launch();
let failed = false;
try {
  await cases[which](dir, server, browser);
  console.log(`${which}: passed`);
} catch (e) {
  failed = true;
  console.error(e);
} finally {
  await browser.close();
  server.close();
  fs.rmSync(dir, { recursive: true, force: true });
}
process.exit(failed ? 1 : 0);
