// Exact mode: the first N frames of a song as tallix-render renders the same
// file, their checksum lines as `tallix-render --checksums` prints them.
//   index.html?song=URL&exact[&frames=N]
// The song's samples reach 16 bits as tallix-render reads them: a WAV is
// read here, from its bytes (any rate, integer or float samples); other
// files are decoded by the browser at their own rate (a FLAC's header
// names it) or at 44.1 kHz.
import { BLOCK, FPS, IMAGE_HEIGHT, IMAGE_WIDTH, SAMPLES, channelBytes, roundedSample,
         truncatedSample } from './bytes.js';
import { currentPool } from './frame-pool.js';
import { pauseLive, setLevels } from './live.js';
import { clearError, sayError, sayState } from './status.js';
import { draw, layout, setExactRunning } from './view.js';

const LIMIT_SECONDS = 600;
const DEFAULT_RATE = 44100;
const HIGHEST_RATE = 768000;       // as tallix-render: a header claiming more is damaged
const DECODE_RATES = [3000, 768000];   // what the browser's decoder resamples to
const FRAMES_MOST = 100000000;     // as tallix-render's --frames
const HEAD_BYTES = 1 << 20;        // a WAV's chunks before its samples, at most

const $ = (id) => document.getElementById(id);

// ---- the address's values

// The number of frames of `frames=TEXT` (null without it), or the message
// that says what is wrong with TEXT.
function framesWanted(text) {
  if (text === null) return { frames: null };
  const most = `a whole number from 1 to ${FRAMES_MOST}`;
  const value = Number(text);
  let why = null;
  if (text.trim() === '') why = `frames= gives no number of frames: write frames=N, N ${most}.`;
  else if (/^\d+$/.test(text) && value >= 1 && value <= FRAMES_MOST) return { frames: value };
  else if (/^\d+$/.test(text) && value === 0) why = `frames=0 renders nothing: N is ${most}.`;
  else if (value > FRAMES_MOST) why = `frames=${text} is more than the ${FRAMES_MOST} frames tallix-render renders at most.`;
  else if (!Number.isFinite(value)) why = `frames=${text} is not a number: N is ${most}.`;
  else if (value < 1) why = `frames=${text} is below 1: N is ${most}.`;
  else if (!Number.isInteger(value)) why = `frames=${text} is not a whole number: N is ${most}.`;
  else why = `frames=${text} is not written in digits: write frames=${value}.`;
  return { error: why };
}

// ---- headers: what the first bytes of a WAV or FLAC tell

const tag = (bytes, at) => String.fromCharCode(...bytes.subarray(at, at + 4));

// A WAV's format and where its samples lie, or null; `complete` false while
// the bytes end before its data chunk.
function wavHeader(bytes) {
  if (bytes.length < 12 || tag(bytes, 0) !== 'RIFF' || tag(bytes, 8) !== 'WAVE') return null;
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  const info = { kind: 'wav', complete: false };
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = tag(bytes, at);
    const size = view.getUint32(at + 4, true);
    if (id === 'fmt ' && at + 24 <= bytes.length) {
      info.format = view.getUint16(at + 8, true);
      info.channels = view.getUint16(at + 10, true);
      info.rate = view.getUint32(at + 12, true);
      info.blockAlign = view.getUint16(at + 20, true);
      info.bits = view.getUint16(at + 22, true);
      // WAVE_FORMAT_EXTENSIBLE: the format is the sub-format's first two bytes.
      if (info.format === 0xfffe && size >= 40 && at + 34 <= bytes.length) info.format = view.getUint16(at + 32, true);
    } else if (id === 'data') {
      info.dataOffset = at + 8;
      // 0 and 0xFFFFFFFF: a stream that did not go back to write its length.
      info.dataBytes = size === 0 || size === 0xffffffff ? null : size;
      info.complete = info.rate !== undefined;
      break;
    }
    at += 8 + size + (size & 1);
  }
  return info;
}

function flacHeader(bytes) {
  let at = 0;
  // An ID3v2 tag before the stream: its size is syncsafe, 7 bits a byte.
  if (bytes.length >= 10 && String.fromCharCode(...bytes.subarray(0, 3)) === 'ID3') {
    at = 10 + ((bytes[6] << 21) | (bytes[7] << 14) | (bytes[8] << 7) | bytes[9]);
  }
  if (bytes.length < at + 26 || tag(bytes, at) !== 'fLaC' || (bytes[at + 4] & 0x7f) !== 0) return null;
  const s = at + 8;   // STREAMINFO
  const rate = (bytes[s + 10] << 12) | (bytes[s + 11] << 4) | (bytes[s + 12] >> 4);
  const channels = ((bytes[s + 12] >> 1) & 7) + 1;
  const bits = (((bytes[s + 12] & 1) << 4) | (bytes[s + 13] >> 4)) + 1;
  const total = (bytes[s + 13] & 0x0f) * 2 ** 32 + new DataView(bytes.buffer, bytes.byteOffset + s + 14, 4).getUint32(0);
  return { kind: 'flac', complete: true, rate: rate || null, channels, bits, frames: total || null };
}

// ---- the song's samples, 16-bit, per channel

// A PCM or float WAV read as libsndfile reads it into 16 bits for
// tallix-render: integers keep their top 16 bits, 8-bit ones are unsigned
// and are centred, floats are x * 32768 rounded and clamped.
function wavTrack(bytes, info) {
  const width = info.channels ? info.blockAlign / info.channels : 0;
  const readers = {
    1: { 1: (v, at) => (v.getUint8(at) - 128) << 8, 2: (v, at) => v.getInt16(at, true),
         3: (v, at) => (v.getInt8(at + 2) << 8) | v.getUint8(at + 1), 4: (v, at) => v.getInt32(at, true) >> 16 },
    3: { 4: (v, at) => roundedSample(v.getFloat32(at, true)), 8: (v, at) => roundedSample(v.getFloat64(at, true)) },
  };
  const read = readers[info.format] && readers[info.format][width];
  if (!read || info.blockAlign % info.channels !== 0) return null;
  const available = Math.max(0, bytes.length - info.dataOffset);
  const dataBytes = info.dataBytes === null ? available : Math.min(info.dataBytes, available);
  const view = new DataView(bytes.buffer, bytes.byteOffset + info.dataOffset, dataBytes);
  const channel = (c) => (i) => read(view, i * info.blockAlign + c * width);
  return { rate: info.rate, length: Math.floor(dataBytes / info.blockAlign), left: channel(0),
           right: channel(info.channels > 1 ? 1 : 0) };
}

// A song as the browser decodes it, to floats. A FLAC deeper than 16 bits
// arrives exactly (each float an integer over 2^(bits-1)) and keeps its top
// 16 bits, as libsndfile reads it; other songs are rounded.
async function decodedTrack(bytes, rate, info) {
  const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength ? bytes.buffer
                                                                                      : bytes.slice().buffer;
  const decoded = await new OfflineAudioContext(1, 1, rate).decodeAudioData(whole);
  const toSample = info && info.kind === 'flac' && info.bits > 16 ? truncatedSample : roundedSample;
  const left = decoded.getChannelData(0);
  const right = decoded.numberOfChannels > 1 ? decoded.getChannelData(1) : left;
  return { rate, length: decoded.length, left: (i) => toSample(left[i]), right: (i) => toSample(right[i]) };
}

// ---- reading the song: its first bytes, then the rest

class Body {
  constructor(response) {
    this.reader = response.body.getReader();
    this.parts = [];
    this.size = 0;
    this.done = false;
    this.expected = Number(response.headers.get('content-length')) || null;
  }

  async fill(bytes, onProgress) {
    while (!this.done && this.size < bytes) {
      const { done, value } = await this.reader.read();
      if (done) this.done = true;
      else {
        this.parts.push(value);
        this.size += value.length;
        if (onProgress) onProgress(this.size);
      }
    }
    if (this.parts.length > 1) this.parts = [concat(this.parts, this.size)];
    return this.parts[0] || new Uint8Array(0);
  }

  cancel() {
    this.reader.cancel().catch(() => {});
  }
}

function concat(parts, size) {
  const out = new Uint8Array(size);
  let at = 0;
  for (const part of parts) {
    out.set(part, at);
    at += part.length;
  }
  return out;
}

// The length of a song that no header tells, from an audio element's
// metadata (it reads only the start): seconds, Infinity where the browser
// cannot tell, or null where the browser cannot decode the song.
function elementDuration(url) {
  return new Promise((resolve) => {
    const element = document.createElement('audio');
    element.preload = 'metadata';
    const done = (value) => {
      element.removeAttribute('src');
      element.load();
      resolve(value);
    };
    element.addEventListener('loadedmetadata', () => done(Number.isFinite(element.duration) ? element.duration
                                                                                           : Infinity), { once: true });
    element.addEventListener('error', () => done(null), { once: true });
    element.src = url;
  });
}

// The song's length in seconds from its first bytes, Infinity where they
// do not tell.
function headerSeconds(info, body) {
  if (!info || !info.rate) return Infinity;
  if (info.kind === 'flac') return info.frames === null ? Infinity : info.frames / info.rate;
  let dataBytes = info.dataBytes;
  if (body.expected !== null) dataBytes = Math.min(dataBytes ?? Infinity, body.expected - info.dataOffset);
  return dataBytes === null || !info.blockAlign ? Infinity : dataBytes / info.blockAlign / info.rate;
}

const megabytes = (bytes) => `${(bytes / 1048576).toFixed(1)} MB`;
const clock = (seconds) => {
  const whole = Math.max(0, Math.round(seconds));
  return whole >= 3600 ? `${Math.floor(whole / 3600)} h ${Math.floor((whole % 3600) / 60)} min`
                       : `${Math.floor(whole / 60)} min ${whole % 60} s`;
};

// ---- the run

let stopAsked = false;
export function stopExact() {
  stopAsked = true;
}

export async function exactMode(url, framesText) {
  const wanted = framesWanted(framesText);
  if (url === '') {
    sayError('song= names no song: give its address, as in ?song=song.flac&exact.');
    return;
  }
  if (wanted.error) {
    sayError(wanted.error);
    return;
  }
  setExactRunning(true);
  pauseLive(true);
  layout();
  stopAsked = false;
  const out = $('checksums');
  const controller = new AbortController();
  $('stop').onclick = () => {
    stopExact();
    controller.abort();
  };
  try {
    sayState(`Exact mode: reading ${url}…`);
    let response;
    try {
      response = await fetch(url, { signal: controller.signal });
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
    } catch (e) {
      sayError(stopAsked ? 'Exact mode stopped.' : `Cannot fetch ${url}: ${e.message}.`);
      return;
    }
    const body = new Body(response);
    let head = await body.fill(64 * 1024);
    if (head.length === 0) {
      sayError(`${url} is empty: there is no sound in it.`);
      return;
    }
    let info = wavHeader(head);
    while (info && !info.complete && !body.done && body.size < HEAD_BYTES) {
      head = await body.fill(body.size + 64 * 1024);
      info = wavHeader(head);
    }
    if (!info) info = flacHeader(head);
    if (info && info.kind === 'wav' && (!info.complete || !info.channels || !info.blockAlign)) {
      sayError(`${url} is not a WAV file tallix-render reads: its header is damaged or cut off.`);
      body.cancel();
      return;
    }
    if (info && info.rate > HIGHEST_RATE) {
      sayError(`${url} claims a sample rate of ${info.rate} Hz, above the ${HIGHEST_RATE} Hz of any recording.`);
      body.cancel();
      return;
    }

    // The length first, before the whole song is read and decoded.
    let seconds = headerSeconds(info, body);
    if (seconds === Infinity && (!info || !info.rate || info.kind === 'flac')) {
      const fromElement = await elementDuration(url);
      if (fromElement === null && !info) {
        sayError(`The browser cannot decode ${url}: it is not a sound this browser decodes.`);
        body.cancel();
        return;
      }
      if (fromElement !== null) seconds = fromElement;
    }
    if (seconds > LIMIT_SECONDS && seconds !== Infinity) {
      sayError(`Exact mode renders songs of up to ${LIMIT_SECONDS / 60} minutes; ${url} is longer ` +
               `(${clock(seconds)}).`);
      body.cancel();
      return;
    }

    const bytes = await body.fill(Infinity, (size) => {
      sayState(`Exact mode: reading ${url}, ${megabytes(size)}` +
               (body.expected ? ` of ${megabytes(body.expected)}…` : '…'));
    });
    const rate = info && info.rate ? info.rate : DEFAULT_RATE;
    let track = info && info.kind === 'wav' ? wavTrack(bytes, info) : null;
    if (!track) {
      if (rate < DECODE_RATES[0] || rate > DECODE_RATES[1]) {
        sayError(`The browser decodes ${url} only at ${DECODE_RATES[0]} to ${DECODE_RATES[1]} Hz, not at its ` +
                 `${rate} Hz.`);
        return;
      }
      sayState(`Exact mode: decoding ${url}…`);
      try {
        track = await decodedTrack(bytes, rate, info);
      } catch (e) {
        sayError(`The browser cannot decode ${url}: it is not a sound this browser decodes.`);
        return;
      }
    }
    if (track.length / track.rate > LIMIT_SECONDS) {
      sayError(`Exact mode renders songs of up to ${LIMIT_SECONDS / 60} minutes; ${url} is longer ` +
               `(${clock(track.length / track.rate)}).`);
      return;
    }
    const count = wanted.frames !== null ? wanted.frames : Math.floor((track.length * FPS + rate - 1) / rate);
    if (count <= 0) {
      sayError(`${url} is empty: there is no sound in it.`);
      return;
    }
    await render(url, track, count, rate, info, out);
  } catch (e) {
    sayError(`Exact mode stopped: ${e.message}.`);
  } finally {
    // A song opened afterwards plays live again (the workers are free now).
    setExactRunning(false);
    pauseLive(false);
  }
}

// The frames on every worker at once, worker i taking frames i + 1,
// i + 1 + n, ... in increasing order (its orbit angles are running sums).
async function render(url, track, count, rate, info, out) {
  const workers = currentPool({ detail: true });
  await workers.ready;
  const what = `${url} at ${rate} Hz` +
               (info && info.rate ? '' : ' (no WAV or FLAC header to read the rate from: decoded at that rate)');
  clearError();
  const lines = [];
  // Names as wide as the last frame's number, at least four digits, as tallix-render names them.
  const digits = Math.max(4, String(count).length);
  const started = performance.now();
  let done = 0;
  let told = 0;
  let last = null;
  const lane = async (index) => {
    const waveform = new Uint8Array(2 * SAMPLES);
    for (let k = index + 1; k <= count && !stopAsked; k += workers.count) {
      const start = Math.floor(((k - 1) * rate) / FPS);
      channelBytes(track.left, track.length, start, waveform, 0);
      channelBytes(track.right, track.length, start, waveform, SAMPLES);
      const result = await workers.renderOn(index, k - 1, waveform, IMAGE_WIDTH, IMAGE_HEIGHT, BLOCK);
      lines[k - 1] = `frame-${String(k).padStart(digits, '0')} ${result.checksum}\n`;
      done += 1;
      if (k === count) last = result;
      const now = performance.now();
      if (done === count || now - told > 250) {
        told = now;
        draw(result);
        setLevels(result.levels);
        const left = ((now - started) / done) * (count - done) / 1000;
        sayState(`Exact mode: frame ${done} of ${count} of ${what}` +
                 (done < count ? `, about ${clock(left)} left.` : '.'));
      }
    }
  };
  await Promise.all(workers.workers.map((_, index) => lane(index)));
  if (stopAsked) {
    // The lines up to the first frame not drawn.
    let whole = 0;
    while (whole < lines.length && lines[whole] !== undefined) ++whole;
    out.textContent = lines.slice(0, whole).join('');
    sayState(`Exact mode stopped after ${whole} of ${count} frames of ${what}.`);
    return;
  }
  // The canvas ends on frame N, whichever worker finished last.
  draw(last);
  setLevels(last.levels);
  out.textContent = lines.join('');
  out.setAttribute('data-done', '');
  sayState(`Exact mode: ${count} frames of ${what}, done.`);
}
