// Live mode: the frame counter runs in audio time, 40 frames a second, and
// each frame takes the newest samples. A frame that would come late is
// skipped, never queued.
import { audioTime, liveWaveform, playbackRate } from './audio.js';
import { FPS } from './bytes.js';
import { currentPool, poolWorkers, variant } from './frame-pool.js';
import { DetailDivisor } from './detail-divisor.js';
import { detailActive, detailDivisor, detailText, detailWhole, draw, layout, setDivisor } from './view.js';

const stats = document.getElementById('stats');
const live = { shown: 0, skipped: 0, lastFrame: -1, lastWall: 0, busy: false, times: [], levels: [0, 0],
               frame: undefined, paused: false };

// Detail mode's divisor, decided once a second from that second's frames;
// back to the whole size when the window's size changes or detail is turned
// on again.
const divisor = new DetailDivisor();
let second = { start: 0, shown: 0, skipped: 0, busyMs: 0 };
let detailWindow = '';
const newSecond = (now) => {
  second = { start: now, shown: 0, skipped: 0, busyMs: 0 };
};

// True when the size traced changes.
function adaptDetail(now, whole) {
  const key = whole ? `${whole.width}x${whole.height}` : '';
  if (key !== detailWindow) {
    detailWindow = key;
    divisor.reset();
    const changed = detailDivisor() !== 1;
    setDivisor(1);
    newSecond(now);
    return changed;
  }
  if (!whole || now - second.start < 1000) return false;
  // A hidden page's timers run once a second: its frames skipped say
  // nothing of the frames' cost.
  if (document.hidden) {
    newSecond(now);
    return false;
  }
  const changed = divisor.addSecond(second);
  if (changed) setDivisor(divisor.divisor);
  newSecond(now);
  return changed;
}

export function restartCounter() {
  live.lastFrame = -1;
}

// Exact mode has the workers to itself.
export function pauseLive(paused) {
  live.paused = paused;
}

export function setLevels(levels) {
  live.levels = levels;
  updateStats();
}

// Frames drawn a second over the last two: from the intervals between them,
// so that a steady 40 a second reads 40 (a window of one second holds 40 or
// 41 of them).
const RATE_WINDOW_MS = 2000;
function frameRate(now) {
  while (live.times.length && live.times[0] < now - RATE_WINDOW_MS) live.times.shift();
  const { times } = live;
  if (times.length < 2) return times.length;
  return Math.round(((times.length - 1) * 1000) / (times[times.length - 1] - times[0]));
}

export function updateStats() {
  stats.dataset.frames = String(live.shown);
  stats.dataset.skipped = String(live.skipped);
  stats.dataset.levels = `${live.levels[0]} ${live.levels[1]}`;
  const workers = poolWorkers();
  const fps = frameRate(performance.now());
  stats.dataset.fps = String(fps);
  stats.dataset.divisor = String(detailActive() ? detailDivisor() : 1);
  const parts = [
    live.frame === undefined ? null : `frame ${live.frame + 1}`,
    `${live.shown} shown`,
    `${live.skipped} skipped`,
    `${fps} fps`,
    `levels ${live.levels[0]} / ${live.levels[1]}`,
    `wasm ${variant === 'simd' ? 'SIMD' : 'scalar'}, ${workers} worker${workers === 1 ? '' : 's'}`,
    detailActive() ? detailText() : null,
  ];
  stats.textContent = parts.filter((part) => part !== null).join(' · ');
}

export function tick() {
  if (live.paused) return;
  const time = audioTime();
  if (time === null) {
    // Paused or stopped: the rate shown falls to what is really drawn.
    const before = live.times.length;
    frameRate(performance.now());
    if (live.times.length !== before) updateStats();
    return;
  }
  const frame = Math.floor(time * FPS);
  if (frame === live.lastFrame || frame < 0) return;
  // Still drawing the last one: this frame would come late. It is skipped
  // (counted when the next one starts), never queued.
  if (live.busy) return;
  const workers = currentPool({ detail: detailActive() });
  if (workers.failed) return;
  const now = performance.now();
  if (live.lastFrame >= 0 && frame > live.lastFrame + 1) {
    // Only the frames that fell due while the last one was drawn were late;
    // a longer jump is a seek (the element's 'seeking' event can come after
    // its new time is read here), and a seek skips nothing.
    const due = Math.ceil(((now - live.lastWall) * FPS * playbackRate()) / 1000) + 1;
    const jumped = frame - live.lastFrame - 1;
    if (jumped <= due) {
      live.skipped += jumped;
      second.skipped += jumped;
    }
  }
  live.lastFrame = frame;
  live.lastWall = now;
  const resized = adaptDetail(now, detailActive() ? detailWhole() : null);
  const size = layout();
  if (resized) updateStats();
  const waveform = liveWaveform();
  live.busy = true;
  // Drawing time from the workers' start: a pool that is still loading is
  // no slow frame.
  let started = now;
  workers.ready
    .then(() => {
      started = performance.now();
      return workers.render(frame, waveform, size.width, size.height, size.block, { checksum: false });
    })
    .then((result) => {
      live.busy = false;
      if (live.paused) return;
      draw(result);
      live.shown += 1;
      second.shown += 1;
      second.busyMs += performance.now() - started;
      live.levels = result.levels;
      live.frame = frame;
      live.times.push(performance.now());
      updateStats();
      tick();
    }, () => {
      live.busy = false;
    });
}

export function startLive() {
  const loop = () => {
    tick();
    requestAnimationFrame(loop);
  };
  requestAnimationFrame(loop);
  // rAF alone would tie the frame counter's checks to the display's rate.
  setInterval(tick, 4);
}
