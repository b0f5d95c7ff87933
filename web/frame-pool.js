// The frame workers: the wasm module (SIMD where the browser validates SIMD
// code), compiled once, and pools of workers that trace a frame's rows.

const params = new URLSearchParams(location.search);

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

export const variant = ['simd', 'scalar'].includes(params.get('wasm')) ? params.get('wasm')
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
// each tracing every n-th row, their pixels transferred back (no shared
// memory). Exact mode gives each worker whole frames of its own instead.
export class FramePool {
  constructor(count, onFailure) {
    this.count = count;
    this.onFailure = onFailure;
    this.failed = false;
    this.jobs = new Map();   // by id: frames being drawn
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

  // Frames still being drawn are given up: their promises are rejected, so
  // that whoever waits for them can go on.
  close(why = 'the frame workers were replaced') {
    for (const worker of this.workers) worker.terminate();
    this.workers = [];
    for (const job of this.jobs.values()) job.reject(new Error(why));
    this.jobs.clear();
  }

  // One frame of width x height samples, each a block x block square, its
  // rows shared among all the workers. One such frame at a time: a new one
  // gives up the one before. A whole frame on one worker comes with its
  // checksum unless `checksum` is false (the live picture, which shows none:
  // it costs a tenth of a loud frame).
  render(frame, waveform, width, height, block, { checksum = true } = {}) {
    if (this.failed) return Promise.reject(new Error('the frame workers have failed'));
    for (const job of this.jobs.values()) job.reject(new Error('a newer frame was asked for'));
    this.jobs.clear();
    return this.post(this.workers, frame, waveform, width, height, block, checksum);
  }

  // One whole frame on worker `index` alone (with its checksum): several
  // frames at once, one on each worker. A worker's frames must come in
  // increasing order, as its orbit angles are running sums.
  renderOn(index, frame, waveform, width, height, block) {
    if (this.failed) return Promise.reject(new Error('the frame workers have failed'));
    return this.post([this.workers[index]], frame, waveform, width, height, block, true);
  }

  post(workers, frame, waveform, width, height, block, checksum) {
    return new Promise((resolve, reject) => {
      const id = this.nextId++;
      const rowBytes = width * block * 4 * block;
      this.jobs.set(id, { id, resolve, reject, frame, width, block, rowBytes, left: workers.length,
                          pixels: new Uint8ClampedArray(rowBytes * height), levels: [0, 0], checksum: '' });
      workers.forEach((worker, i) => {
        const copy = waveform.slice();
        worker.postMessage({ type: 'frame', id, frame, waveform: copy.buffer, width, height, block,
                             firstRow: i, rowStep: workers.length, checksum }, [copy.buffer]);
      });
    });
  }

  part(reply) {
    const job = this.jobs.get(reply.id);
    if (!job) return;
    const rows = new Uint8Array(reply.pixels);
    for (let at = 0, y = reply.firstRow; at < rows.length; at += job.rowBytes, y += reply.rowStep) {
      job.pixels.set(rows.subarray(at, at + job.rowBytes), y * job.rowBytes);
    }
    if (reply.firstRow === 0) {
      job.levels = reply.levels;
      job.checksum = reply.checksum;
    }
    if (--job.left === 0) {
      this.jobs.delete(job.id);
      job.resolve(job);
    }
  }
}

// ---- the page's pool: one worker, or in detail mode one per core

let pool = null;
let failureHandler = () => {};

// Called with the text of a failure of the page's pool.
export function onPoolFailure(handler) {
  failureHandler = handler;
}

export const poolWorkers = () => (pool ? pool.count : 1);

// The workers for the mode asked for. After a failure they stay stopped
// until the user opens a source or changes the mode (`restart`): a module
// that cannot load is not fetched again on every tick.
export function currentPool({ detail = false, restart = false } = {}) {
  if (!pool || (restart && pool.failed) || pool.detail !== detail) {
    if (pool) pool.close();
    const count = detail ? Math.max(2, Math.min(navigator.hardwareConcurrency || 4, 16)) : 1;
    pool = new FramePool(count, (text) => failureHandler(text));
    pool.detail = detail;
  }
  return pool;
}
