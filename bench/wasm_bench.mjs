// Frames in WebAssembly under node: the web page's modules (make web), one
// thread, the same waveforms as frame_bench.cpp, medians of nine runs.
//   node bench/wasm_bench.mjs [build/web]
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';

const site = path.resolve(process.argv[2] || 'build/web');
const require = createRequire(import.meta.url);

// Swings as frame_bench.cpp makes them: alternate samples around 128.
function waveform(swing0, swing1) {
  const out = new Uint8Array(1152);
  for (let j = 0; j < 576; ++j) {
    out[j] = 128 + (j % 2 ? swing0 >> 1 : -(swing0 - (swing0 >> 1)));
    out[576 + j] = 128 + (j % 2 ? swing1 >> 1 : -(swing1 - (swing1 >> 1)));
  }
  return out;
}

const frames = [['frame/silence', 0, 0, 400], ['frame/middling', 32, 16, 200], ['frame/127-127', 255, 255, 100]];
console.log(`\n${`wasm, node ${process.version}`.padEnd(28)} ${'SIMD'.padStart(12)} ${'scalar'.padStart(12)}`);
const results = {};
for (const variant of ['simd', 'scalar']) {
  const script = path.join(site, `tallix-${variant}.js`);
  // The module's bytes handed over directly: node's fetch cannot read files.
  const tallix = await require(script)({ wasmBinary: fs.readFileSync(path.join(site, `tallix-${variant}.wasm`)) });
  // A second of loud frames first: the browser's engine runs a module's
  // functions through a quick first compiler until its optimising one has
  // them, and those frames are no measure of either.
  tallix.HEAPU8.set(waveform(255, 255), tallix._tallixWaveform());
  for (const start = performance.now(); performance.now() - start < 1000;) tallix._tallixRenderRows(0, 175, 90, 2, 0, 1);
  for (const [name, swing0, swing1, count] of frames) {
    tallix.HEAPU8.set(waveform(swing0, swing1), tallix._tallixWaveform());
    const runs = [];
    let frame = 0;
    for (let run = 0; run < 9; ++run) {
      const start = performance.now();
      for (let i = 0; i < count; ++i) tallix._tallixRenderRows(frame++, 175, 90, 2, 0, 1);
      runs.push((performance.now() - start) / count);
    }
    runs.sort((a, b) => a - b);
    (results[name] ||= {})[variant] = runs[4];
  }
}
for (const [name] of frames) {
  console.log(`${name.padEnd(28)} ${results[name].simd.toFixed(3).padStart(9)} ms ${results[name].scalar.toFixed(3).padStart(9)} ms`);
}
