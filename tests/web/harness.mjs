// What the web tests share: WAV files made in the test, a static server for
// the built page and the test's own files, and Debian's Chromium, headless,
// driven by playwright-core.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';
import { staticHandler } from '../../scripts/web-serve.mjs';

// A 16-bit PCM WAV of `channels` interleaved Int16Array samples.
export function wav(samples, rate, channels) {
  const data = Buffer.from(samples.buffer, samples.byteOffset, samples.byteLength);
  const header = Buffer.alloc(44);
  header.write('RIFF', 0);
  header.writeUInt32LE(36 + data.length, 4);
  header.write('WAVE', 8);
  header.write('fmt ', 12);
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(channels, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * channels * 2, 28);
  header.writeUInt16LE(channels * 2, 32);
  header.writeUInt16LE(16, 34);
  header.write('data', 36);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

// A WAV of interleaved samples in any depth: integers in their own range
// (8-bit ones signed here, stored unsigned), or floats of 32 or 64 bits.
export function wavOf(samples, rate, channels, { bits = 16, float = false } = {}) {
  const width = bits / 8;
  const data = Buffer.alloc(samples.length * width);
  samples.forEach((value, i) => {
    const at = i * width;
    if (float && bits === 32) data.writeFloatLE(value, at);
    else if (float) data.writeDoubleLE(value, at);
    else if (bits === 8) data.writeUInt8(value + 128, at);
    else data.writeIntLE(value, at, width);
  });
  const header = wav(new Int16Array(0), rate, channels);
  header.writeUInt32LE(36 + data.length, 4);
  header.writeUInt16LE(float ? 3 : 1, 20);
  header.writeUInt32LE(rate * channels * width, 28);
  header.writeUInt16LE(channels * width, 32);
  header.writeUInt16LE(bits, 34);
  header.writeUInt32LE(data.length, 40);
  return Buffer.concat([header, data]);
}

// Deterministic full-scale noise: every frame's levels at their limit.
export function noise(count, seed = 12345) {
  const out = new Int16Array(count);
  let x = seed >>> 0;
  for (let i = 0; i < count; ++i) {
    x = (Math.imul(x, 1664525) + 1013904223) >>> 0;
    out[i] = (x >>> 16) - 32768;
  }
  return out;
}

export function tempDir(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `tallix-web-${name}-`));
}

// Serves the page from `site` and the test's files from `files` under /files/,
// with the server of `make web-serve`, on 127.0.0.1 and a free port, counting
// requests per path. `brokenWasm` answers every .wasm with junk.
export async function serve(site, files, { brokenWasm = false } = {}) {
  const requests = {};
  const sent = {};
  const page = staticHandler(site);
  const own = staticHandler(files);
  const server = http.createServer((request, response) => {
    const url = new URL(request.url, 'http://127.0.0.1');
    requests[url.pathname] = (requests[url.pathname] || 0) + 1;
    const write = response.write.bind(response);
    response.write = (chunk, ...rest) => {
      sent[url.pathname] = (sent[url.pathname] || 0) + chunk.length;
      return write(chunk, ...rest);
    };
    if (brokenWasm && url.pathname.endsWith('.wasm')) {
      response.writeHead(200, { 'content-type': 'application/wasm' }).end(Buffer.from('not a wasm module'));
      return;
    }
    if (url.pathname.startsWith('/files/')) {
      request.url = url.pathname.slice('/files'.length) + url.search;
      own(request, response);
    } else {
      page(request, response);
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}`, requests, sent, close: () => server.close() };
}

export function chromiumPath() {
  if (process.env.TALLIX_CHROMIUM) return process.env.TALLIX_CHROMIUM;
  for (const dir of (process.env.PATH || '').split(':')) {
    for (const name of ['chromium', 'chromium-browser']) {
      const candidate = path.join(dir, name);
      if (fs.existsSync(candidate)) return candidate;
    }
  }
  return '/usr/bin/chromium';
}

// Headless Chromium, never a downloaded browser. The sandbox cannot run as
// root; elsewhere it stays on.
export async function launch(extraArgs = []) {
  const root = process.getuid && process.getuid() === 0;
  return chromium.launch({
    executablePath: chromiumPath(),
    headless: true,
    chromiumSandbox: !root,
    args: ['--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run',
           '--disable-quic', '--autoplay-policy=no-user-gesture-required', ...extraArgs],
  });
}

// Runs tallix-render and returns its standard output.
export function tallixRender(render, args) {
  return execFileSync(render, args, { encoding: 'utf8', maxBuffer: 64 << 20 });
}

// A page that collects its uncaught errors and its console's errors in
// page.errors (but those that `expectedConsole`, a list of patterns, allows:
// a request that a test makes fail), and whose waitForFunction says on a
// timeout what it waited for and where the page stood.
export async function openPage(browser, url, { expectedConsole = [], ...options } = {}) {
  const page = await browser.newPage(options);
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (entry) => {
    if (entry.type() !== 'error') return;
    const text = `console ${entry.type()}: ${entry.text()}`;
    if (!expectedConsole.some((pattern) => pattern.test(text))) errors.push(text);
  });
  const wait = page.waitForFunction.bind(page);
  page.waitForFunction = async (condition, arg, waitOptions) => {
    try {
      return await wait(condition, arg, waitOptions);
    } catch (e) {
      const state = await page.evaluate(() => {
        const element = document.querySelector('#player audio');
        return {
          stats: document.getElementById('stats').textContent,
          message: document.getElementById('message').textContent,
          audio: element && { time: element.currentTime, paused: element.paused, ended: element.ended },
        };
      }).catch(() => null);
      throw new Error(`${e.message}\n  waiting for: ${String(condition)}\n  the page: ${JSON.stringify(state)}`);
    }
  };
  await page.goto(url);
  page.errors = errors;
  return page;
}
