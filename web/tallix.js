// The page: a song or the microphone through Web Audio, a frame counter in
// audio time, and frame workers that run the plug-in's frame driver in wasm.
'use strict';

const FPS = 40;                 // the plug-in's 25 ms frame period
const SAMPLES = 576;            // per channel, as the player hands them over
const IMAGE_WIDTH = 175;
const IMAGE_HEIGHT = 90;
const BLOCK = 2;
const EXACT_LIMIT_SECONDS = 600;
const EXACT_DEFAULT_RATE = 44100;

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);

// ---- samples to the plug-in's bytes, exactly as tallix-render makes them

// x -> the 16-bit s = clamp(round(x * 32768), -32768, 32767), rounded half
// away from zero, -> the byte (s >> 8) & 0xFF. Past the end: silence (0).
function samplesToBytes(samples, start, out, offset) {
  for (let i = 0; i < SAMPLES; ++i) {
    const at = start + i;
    if (at < 0 || at >= samples.length) {
      out[offset + i] = 0;
      continue;
    }
    const scaled = samples[at] * 32768;
    let s = Math.sign(scaled) * Math.round(Math.abs(scaled));
    if (!(s >= -32768)) s = s > 0 ? 32767 : -32768;   // NaN counts as the lowest value
    if (s > 32767) s = 32767;
    out[offset + i] = (s >> 8) & 0xff;
  }
}

// ---- the wasm module: SIMD where the browser validates a SIMD module

function simdSupported() {
  // (func (result v128) i32.const 0 i8x16.splat i8x16.popcnt)
  const probe = new Uint8Array([0, 97, 115, 109, 1, 0, 0, 0, 1, 5, 1, 96, 0, 1, 123, 3, 2, 1, 0, 10, 10, 1, 8, 0,
                                65, 0, 253, 15, 253, 98, 11]);
  try {
    return WebAssembly.validate(probe);
  } catch (e) {
    return false;
  }
}

const variant = ['simd', 'scalar'].includes(params.get('wasm')) ? params.get('wasm')
                                                                 : (simdSupported() ? 'simd' : 'scalar');

// The module, fetched and compiled once and handed to every worker of every
// pool: a new pool (detail on or off) costs no download. A failure is not
// kept, so that the next pool tries again.
let compiled = null;
function compiledModule() {
  if (!compiled) {
    compiled = fetch(`tallix-${variant}.wasm`)
      .then((response) => {
        if (!response.ok) throw new Error(`tallix-${variant}.wasm: HTTP ${response.status}`);
        return response.arrayBuffer();
      })
      .then((bytes) => WebAssembly.compile(bytes))
      .catch((e) => {
        compiled = null;
        throw new Error(`cannot start tallix-${variant}.wasm (${e.message})`);
      });
  }
  return compiled;
}

// Frame workers: one for the plug-in's picture; in detail mode several,
// each tracing every n-th row, their pixels transferred back (no shared memory).
class FramePool {
  constructor(count, onFailure) {
    this.count = count;
    this.onFailure = onFailure;
    this.failed = false;
    this.pending = null;
    this.nextId = 1;
    this.workers = [];
    const ready = [];
    for (let i = 0; i < count; ++i) {
      const worker = new Worker('worker.js');
      ready.push(new Promise((resolve, reject) => {
        worker.onmessage = (event) => {
          const reply = event.data;
          if (reply.type === 'ready') resolve();
          else if (reply.type === 'frame') this.part(reply);
          else if (reply.type === 'error') { reject(new Error(reply.message)); this.fail(reply.message); }
        };
        worker.onerror = (event) => {
          event.preventDefault();
          const text = event.message || 'the worker script could not run';
          reject(new Error(text));
          this.fail(text);
        };
      }));
      this.workers.push(worker);
    }
    compiledModule().then(
      (module) => { for (const worker of this.workers) worker.postMessage({ type: 'load', variant, module }); },
      (e) => this.fail(e.message));
    this.ready = Promise.all(ready);
    this.ready.catch(() => {});
  }

  fail(text) {
    if (this.failed) return;
    this.failed = true;
    this.failure = text;
    this.close(text);
    this.onFailure(text);
  }

  // A frame still being drawn is given up: its promise is rejected, so that
  // whoever waits for it can go on.
  close(why = 'the frame workers were replaced') {
    for (const worker of this.workers) worker.terminate();
    this.workers = [];
    if (this.pending) this.pending.reject(new Error(why));
    this.pending = null;
  }

  // One frame of width x height samples, each a block x block square.
  render(frame, waveform, width, height, block) {
    if (this.failed) return Promise.reject(new Error('the frame workers have failed'));
    return new Promise((resolve, reject) => {
      const id = this.nextId++;
      const rowBytes = width * block * 4 * block;
      this.pending = { id, resolve, reject, frame, width, block, rowBytes, left: this.count,
                       pixels: new Uint8ClampedArray(rowBytes * height), levels: [0, 0], checksum: '' };
      this.workers.forEach((worker, i) => {
        const copy = waveform.slice();
        worker.postMessage({ type: 'frame', id, frame, waveform: copy.buffer, width, height, block,
                             firstRow: i, rowStep: this.count }, [copy.buffer]);
      });
    });
  }

  part(reply) {
    const job = this.pending;
    if (!job || job.id !== reply.id) return;
    const rows = new Uint8Array(reply.pixels);
    for (let at = 0, y = reply.firstRow; at < rows.length; at += job.rowBytes, y += reply.rowStep) {
      job.pixels.set(rows.subarray(at, at + job.rowBytes), y * job.rowBytes);
    }
    if (reply.firstRow === 0) {
      job.levels = reply.levels;
      job.checksum = reply.checksum;
    }
    if (--job.left === 0) {
      this.pending = null;
      job.resolve(job);
    }
  }
}

// ---- the page's state

const canvas = $('picture');
const context2d = canvas.getContext('2d');
const stage = $('stage');
const stats = $('stats');

let pool = null;
let poolDetail = false;
let exactRunning = false;

const live = { shown: 0, skipped: 0, lastFrame: -1, lastWall: 0, busy: false, times: [], levels: [0, 0] };

function message(text, kind) {
  const box = $('message');
  box.textContent = text || '';
  box.className = kind || '';
}

function workerFailed(text) {
  message(`The picture stopped: its worker failed (${text}). The sound plays on; open a song or switch ` +
          'the detail mode to start the picture again.');
}

// The workers for the current mode. After a failure they stay stopped until
// the user opens a source or changes the mode (`restart`): a module that
// cannot load is not fetched again on every tick.
function framePool(restart = false) {
  const detail = $('detail').checked && !exactRunning;
  if (!pool || (restart && pool.failed) || poolDetail !== detail) {
    if (pool) pool.close();
    const count = detail ? Math.max(2, Math.min(navigator.hardwareConcurrency || 4, 16)) : 1;
    pool = new FramePool(count, workerFailed);
    poolDetail = detail;
    updateStats();
  }
  return pool;
}

// ---- sizes: the plug-in's 350 x 180, whole-number enlargements, detail

function layout() {
  const full = document.fullscreenElement === stage;
  const detail = $('detail').checked && !exactRunning;
  let scale = Number($('scale').value);
  let cssWidth;
  let cssHeight;
  if (full && detail) {
    cssWidth = stage.clientWidth;
    cssHeight = stage.clientHeight;
  } else {
    if (full) {
      scale = Math.max(1, Math.floor(Math.min(stage.clientWidth / (IMAGE_WIDTH * BLOCK),
                                              stage.clientHeight / (IMAGE_HEIGHT * BLOCK))));
    }
    cssWidth = IMAGE_WIDTH * BLOCK * scale;
    cssHeight = IMAGE_HEIGHT * BLOCK * scale;
  }
  canvas.style.width = `${cssWidth}px`;
  canvas.style.height = `${cssHeight}px`;
  let width = IMAGE_WIDTH * BLOCK;
  let height = IMAGE_HEIGHT * BLOCK;
  if (detail) {
    const ratio = window.devicePixelRatio || 1;
    width = Math.max(1, Math.round(cssWidth * ratio));
    height = Math.max(1, Math.round(cssHeight * ratio));
  }
  if (canvas.width !== width || canvas.height !== height) {
    canvas.width = width;
    canvas.height = height;
  }
  return detail ? { width, height, block: 1 } : { width: IMAGE_WIDTH, height: IMAGE_HEIGHT, block: BLOCK };
}

function draw(result) {
  const image = new ImageData(result.pixels, result.width * result.block);
  if (image.width === canvas.width && image.height === canvas.height) context2d.putImageData(image, 0, 0);
}

// ---- audio: an element or the microphone, through two analysers

let audio = null;   // { context, input, analysers }
let song = null;    // { element, source, url, name }
let mic = null;     // { stream, source, start }

function audioGraph() {
  if (audio) return audio;
  const context = new AudioContext();
  // Up-mixed to two channels first: a mono song feeds both of them.
  const input = new GainNode(context, { channelCount: 2, channelCountMode: 'explicit',
                                        channelInterpretation: 'speakers' });
  const splitter = new ChannelSplitterNode(context, { numberOfOutputs: 2 });
  input.connect(splitter);
  const analysers = [0, 1].map((channel) => {
    const analyser = new AnalyserNode(context, { fftSize: 1024 });
    splitter.connect(analyser, channel);
    return analyser;
  });
  audio = { context, input, analysers, buffer: new Float32Array(1024) };
  return audio;
}

// The newest 576 samples of each channel, as the plug-in's bytes.
function liveWaveform() {
  const waveform = new Uint8Array(2 * SAMPLES);
  audio.analysers.forEach((analyser, channel) => {
    analyser.getFloatTimeDomainData(audio.buffer);
    samplesToBytes(audio.buffer, audio.buffer.length - SAMPLES, waveform, channel * SAMPLES);
  });
  return waveform;
}

// Audio time of what is heard now, or null while nothing plays.
function audioTime() {
  if (mic) return audio.context.currentTime - mic.start;
  if (song && !song.element.paused && !song.element.ended) return song.element.currentTime;
  return null;
}

function restartCounter() {
  live.lastFrame = -1;
}

// Whether a loaded element has sound at all: a video without an audio track
// loads and plays, silently.
function hasSound(element) {
  if ('mozHasAudio' in element) return element.mozHasAudio;
  if (element.audioTracks) return element.audioTracks.length > 0;
  if (element.captureStream) {
    const stream = element.captureStream();
    const count = stream.getAudioTracks().length;
    for (const track of stream.getTracks()) track.stop();
    return count > 0;
  }
  return true;
}

// Opens a song in a new element; the one playing now keeps playing until
// the new one has proved to be a song.
function openSong(url, name, owned) {
  // Workers that had failed when the song was asked for start again once it
  // plays; workers that fail while it loads are the same try (a song given
  // in the address opens while the page's first workers load).
  const restartWorkers = !pool || pool.failed;
  const element = document.createElement('audio');
  element.controls = true;
  element.preload = 'auto';
  element.crossOrigin = 'anonymous';
  let accepted = false;
  const reject = (text) => {
    if (accepted) return;
    element.removeAttribute('src');
    element.load();
    if (owned) URL.revokeObjectURL(url);
    message(text);
  };
  element.addEventListener('error', () => {
    if (accepted) {
      message(`${name} stopped: the browser could not read or decode the rest of it.`);
      return;
    }
    reject(`The browser cannot play ${name}: it is not a sound or video this browser decodes, or it could not be read.`);
  });
  element.addEventListener('loadedmetadata', () => {
    if (accepted) return;
    const probe = document.createElement('video');
    probe.muted = true;
    probe.preload = 'metadata';
    probe.addEventListener('loadedmetadata', () => {
      const sound = hasSound(probe);
      probe.removeAttribute('src');
      probe.load();
      if (!sound) {
        reject(`${name} has no sound: it is a video without an audio track.`);
        return;
      }
      accepted = true;
      useSong({ element, url, name, owned, restartWorkers });
    }, { once: true });
    probe.addEventListener('error', () => {
      accepted = true;
      useSong({ element, url, name, owned, restartWorkers });
    }, { once: true });
    probe.src = url;
  });
  element.src = url;
}

function useSong(next) {
  stopMic();
  const graph = audioGraph();
  if (song) {
    song.element.pause();
    song.source.disconnect();
    song.element.remove();
    if (song.owned) URL.revokeObjectURL(song.url);
  }
  next.source = graph.context.createMediaElementSource(next.element);
  next.source.connect(graph.context.destination);
  next.source.connect(graph.input);
  next.element.addEventListener('play', () => {
    stopMic();
    graph.context.resume();
  });
  next.element.addEventListener('seeking', restartCounter);
  song = next;
  $('player').replaceChildren(next.element);
  message(`Playing ${next.name}.`, 'info');
  restartCounter();
  const workers = framePool(next.restartWorkers);
  // Workers that failed while the song loaded stay stopped: say so again,
  // over the song's own message.
  if (workers.failed) workerFailed(workers.failure);
  graph.context.resume().catch(() => {});
  next.element.play().catch(() => message(`${next.name} is ready: press play.`, 'info'));
}

function openFile(file) {
  if (!file) return;
  if (file.size === 0) {
    message(`${file.name} is empty: there is no sound in it.`);
    return;
  }
  openSong(URL.createObjectURL(file), file.name, true);
}

async function startMic() {
  if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
    message('This browser gives the page no microphone.');
    return;
  }
  let stream;
  try {
    stream = await navigator.mediaDevices.getUserMedia({
      audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false } });
  } catch (e) {
    message(`No microphone: ${e.message || e.name}.`);
    return;
  }
  const graph = audioGraph();
  await graph.context.resume();
  if (song) song.element.pause();
  stopMic();
  const source = graph.context.createMediaStreamSource(stream);
  source.connect(graph.input);
  mic = { stream, source, start: graph.context.currentTime };
  $('mic').textContent = 'Stop microphone';
  message('Listening to the microphone.', 'info');
  restartCounter();
  framePool(true);
}

function stopMic() {
  if (!mic) return;
  mic.source.disconnect();
  for (const track of mic.stream.getTracks()) track.stop();
  mic = null;
  $('mic').textContent = 'Microphone';
  restartCounter();
}

// ---- live mode: the frame counter runs in audio time, 40 per second

function tick() {
  if (exactRunning) return;
  const time = audioTime();
  if (time === null) {
    // Paused or stopped: the rate shown falls to what is really drawn.
    const now = performance.now();
    const before = live.times.length;
    while (live.times.length && live.times[0] < now - 1000) live.times.shift();
    if (live.times.length !== before) updateStats();
    return;
  }
  const frame = Math.floor(time * FPS);
  if (frame === live.lastFrame || frame < 0) return;
  // Still drawing the last one: this frame would come late. It is skipped
  // (counted when the next one starts), never queued.
  if (live.busy) return;
  const workers = framePool();
  if (workers.failed) return;
  const now = performance.now();
  if (live.lastFrame >= 0 && frame > live.lastFrame + 1) {
    // Only the frames that fell due while the last one was drawn were late;
    // a longer jump is a seek (the element's 'seeking' event can come after
    // its new time is read here), and a seek skips nothing.
    const rate = song ? song.element.playbackRate : 1;
    const due = Math.ceil(((now - live.lastWall) * FPS * rate) / 1000) + 1;
    const jumped = frame - live.lastFrame - 1;
    if (jumped <= due) live.skipped += jumped;
  }
  live.lastFrame = frame;
  live.lastWall = now;
  const size = layout();
  const waveform = liveWaveform();
  live.busy = true;
  workers.ready
    .then(() => workers.render(frame, waveform, size.width, size.height, size.block))
    .then((result) => {
      live.busy = false;
      draw(result);
      live.shown += 1;
      live.levels = result.levels;
      const now = performance.now();
      live.times.push(now);
      while (live.times.length && live.times[0] < now - 1000) live.times.shift();
      updateStats(frame);
      tick();
    }, () => {
      live.busy = false;
    });
}

function updateStats(frame) {
  stats.dataset.frames = String(live.shown);
  stats.dataset.skipped = String(live.skipped);
  stats.dataset.levels = `${live.levels[0]} ${live.levels[1]}`;
  const workers = pool ? pool.count : 1;
  const parts = [
    frame === undefined ? null : `frame ${frame + 1}`,
    `${live.shown} shown`,
    `${live.skipped} skipped`,
    `${live.times.length} fps`,
    `levels ${live.levels[0]} / ${live.levels[1]}`,
    `wasm ${variant === 'simd' ? 'SIMD' : 'scalar'}, ${workers} worker${workers === 1 ? '' : 's'}`,
    poolDetail ? `${canvas.width} × ${canvas.height}` : null,
  ];
  stats.textContent = parts.filter((part) => part !== null).join(' · ');
}

function loop() {
  tick();
  requestAnimationFrame(loop);
}

// ---- exact mode: the first N frames as tallix-render renders the same file

// The sample rate in a WAV or FLAC file's header, or null.
function headerSampleRate(bytes) {
  const view = new DataView(bytes);
  const tag = (at) => String.fromCharCode(...new Uint8Array(bytes, at, 4));
  // FLAC: STREAMINFO comes first, its rate the 20 bits from byte 18 on.
  if (bytes.byteLength >= 22 && tag(0) === 'fLaC') {
    const rate = (view.getUint8(18) << 12) | (view.getUint8(19) << 4) | (view.getUint8(20) >> 4);
    return rate || null;
  }
  if (bytes.byteLength < 12 || tag(0) !== 'RIFF' || tag(8) !== 'WAVE') return null;
  for (let at = 12; at + 8 <= bytes.byteLength;) {
    const size = view.getUint32(at + 4, true);
    if (tag(at) === 'fmt ' && at + 16 <= bytes.byteLength) return view.getUint32(at + 12, true);
    at += 8 + size + (size & 1);
  }
  return null;
}

async function exactMode(url, frames) {
  exactRunning = true;
  layout();
  const out = $('checksums');
  try {
    let bytes;
    try {
      const response = await fetch(url);
      if (!response.ok) throw new Error(`HTTP ${response.status}`);
      bytes = await response.arrayBuffer();
    } catch (e) {
      message(`Cannot fetch ${url}: ${e.message}.`);
      return;
    }
    if (bytes.byteLength === 0) {
      message(`${url} is empty: there is no sound in it.`);
      return;
    }
    const headerRate = headerSampleRate(bytes);
    const rate = headerRate || EXACT_DEFAULT_RATE;
    let decoded;
    try {
      decoded = await new OfflineAudioContext(1, 1, rate).decodeAudioData(bytes);
    } catch (e) {
      message(`The browser cannot decode ${url}: it is not a sound this browser decodes.`);
      return;
    }
    if (decoded.duration > EXACT_LIMIT_SECONDS) {
      message(`Exact mode renders songs of up to ${EXACT_LIMIT_SECONDS / 60} minutes; ${url} is longer.`);
      return;
    }
    const count = frames !== null ? frames : Math.floor((decoded.length * FPS + rate - 1) / rate);
    if (count <= 0) {
      message(frames === 0 ? 'frames=0: nothing to render.' : `${url} is empty: there is no sound in it.`);
      return;
    }
    const left = decoded.getChannelData(0);
    const right = decoded.numberOfChannels > 1 ? decoded.getChannelData(1) : left;
    message(`Exact mode: ${count} frames of ${url} at ${rate} Hz` +
            (headerRate ? '.' : ` (no WAV or FLAC header to read the rate from: decoded at ${rate} Hz).`), 'info');
    const workers = framePool();
    await workers.ready;
    const lines = [];
    // Names as wide as the last frame's number, at least four digits, as tallix-render names them.
    const digits = Math.max(4, String(count).length);
    const waveform = new Uint8Array(2 * SAMPLES);
    for (let k = 1; k <= count; ++k) {
      const start = Math.floor((k - 1) * rate / FPS);
      samplesToBytes(left, start, waveform, 0);
      samplesToBytes(right, start, waveform, SAMPLES);
      const result = await workers.render(k - 1, waveform, IMAGE_WIDTH, IMAGE_HEIGHT, BLOCK);
      lines.push(`frame-${String(k).padStart(digits, '0')} ${result.checksum}\n`);
      if (k === count) {
        draw(result);
        live.levels = result.levels;
      }
    }
    out.textContent = lines.join('');
    out.setAttribute('data-done', '');
  } catch (e) {
    message(`Exact mode stopped: ${e.message}.`);
  } finally {
    exactRunning = false;
  }
}

// ---- wiring

$('file').addEventListener('change', (event) => {
  openFile(event.target.files[0]);
  event.target.value = '';
});
$('mic').addEventListener('click', () => (mic ? stopMic() : startMic()));
$('scale').addEventListener('change', layout);
$('detail').addEventListener('change', () => {
  layout();
  framePool(true);
  restartCounter();
});
function toggleFullscreen() {
  if (document.fullscreenElement) document.exitFullscreen();
  else stage.requestFullscreen().catch((e) => message(`No fullscreen: ${e.message}.`));
}
$('fullscreen').addEventListener('click', toggleFullscreen);
stage.addEventListener('dblclick', toggleFullscreen);
document.addEventListener('fullscreenchange', layout);
window.addEventListener('resize', layout);

for (const target of [document.body]) {
  target.addEventListener('dragover', (event) => {
    event.preventDefault();
    stage.classList.add('dragging');
  });
  target.addEventListener('dragleave', () => stage.classList.remove('dragging'));
  target.addEventListener('drop', (event) => {
    event.preventDefault();
    stage.classList.remove('dragging');
    openFile(event.dataTransfer.files[0]);
  });
}

layout();
updateStats();
if (params.has('song') && params.has('exact')) {
  const frames = params.has('frames') ? Math.max(0, Number.parseInt(params.get('frames'), 10) || 0) : null;
  exactMode(params.get('song'), frames);
} else {
  framePool();
  if (params.has('song')) {
    const url = params.get('song');
    let name = url.split('/').pop() || url;
    try {
      name = decodeURIComponent(name);
    } catch (e) {
      // shown as it stands
    }
    openSong(url, name, false);
  }
}
requestAnimationFrame(loop);
// rAF alone would tie the frame counter's checks to the display's rate.
setInterval(tick, 4);
