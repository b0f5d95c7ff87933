// A frame worker: loads the wasm module the page chose and answers each
// request with the pixels of the rows asked for, transferred back.
'use strict';

let tallix = null;

function fail(message) {
  self.postMessage({ type: 'error', message });
}

// The page compiles the module once and hands it over: every worker
// instantiates the same compiled code, nothing is fetched again.
function load(variant, module) {
  try {
    importScripts(`tallix-${variant}.js`);
  } catch (e) {
    fail(`cannot load tallix-${variant}.js (${e.message})`);
    return;
  }
  const instantiateWasm = (imports, receive) => {
    WebAssembly.instantiate(module, imports).then(
      (instance) => receive(instance, module),
      (e) => fail(`cannot start tallix-${variant}.wasm (${e && e.message ? e.message : e})`));
    return {};
  };
  createTallix({ instantiateWasm }).then(
    (loaded) => {
      tallix = loaded;
      self.postMessage({ type: 'ready', variant });
    },
    (e) => fail(`cannot start tallix-${variant}.wasm (${e && e.message ? e.message : e})`));
}

function render(request) {
  const { id, frame, waveform, width, height, block, firstRow, rowStep, checksum: withChecksum } = request;
  tallix.HEAPU8.set(new Uint8Array(waveform), tallix._tallixWaveform());
  const at = tallix._tallixRenderRows(frame, width, height, block, firstRow, rowStep);
  const bytes = tallix._tallixPixelBytes(width, height, block, firstRow, rowStep);
  // The module's memory may have grown during the call: read the views anew.
  const pixels = tallix.HEAPU8.slice(at, at + bytes);
  const levelsAt = tallix._tallixLevels() >> 2;
  const levels = [tallix.HEAP32[levelsAt], tallix.HEAP32[levelsAt + 1]];
  // Worked out only where asked for: it costs a tenth of a loud frame.
  let checksum = '';
  if (withChecksum && firstRow === 0 && rowStep === 1) {
    const sumAt = tallix._tallixChecksum();
    checksum = String.fromCharCode(...tallix.HEAPU8.subarray(sumAt, sumAt + 16));
  }
  self.postMessage({ type: 'frame', id, frame, firstRow, rowStep, pixels: pixels.buffer, levels, checksum },
                   [pixels.buffer]);
}

self.onmessage = (event) => {
  const request = event.data;
  if (request.type === 'load') {
    load(request.variant, request.module);
  } else if (request.type === 'frame') {
    if (!tallix) {
      fail('a frame was asked for before the module was loaded');
      return;
    }
    try {
      render(request);
    } catch (e) {
      fail(`the module failed while drawing frame ${request.frame + 1} (${e && e.message ? e.message : e})`);
    }
  }
};
