// The page: a song or the microphone through Web Audio (audio.js), a frame
// counter in audio time (live.js), frame workers that run the plug-in's frame
// driver in wasm (frame-pool.js), and exact mode (exact.js). Here: the
// controls, the keys and the address.
import { changeVolume, hasSource, onSourceChange, openFiles, openSong, playing, seekStep, showState, toggleMic,
         toggleMute, togglePlay } from './audio.js';
import { exactMode, stopExact } from './exact.js';
import { currentPool, onPoolFailure } from './frame-pool.js';
import { restartCounter, startLive, updateStats } from './live.js';
import { clearError, sayError } from './status.js';
import { detailActive, keepBarWhile, layout, showBar, toggleFullscreen, toggleHelp } from './view.js';

const $ = (id) => document.getElementById(id);
const params = new URLSearchParams(location.search);

// ---- the picture's workers

onPoolFailure((text) => {
  sayError(`The picture stopped: its worker failed (${text}). The sound plays on; open a song or switch ` +
           'the detail mode to start the picture again.', 'workers');
});

// A new source or mode tries failed workers again, once: a module that
// cannot load is not fetched again on every tick.
function restartPicture() {
  const pool = currentPool({ detail: detailActive(), restart: true });
  if (!pool.failed) {
    pool.ready.then(() => clearError('workers'), () => {});
  }
  restartCounter();
  updateStats();
}

onSourceChange({ restart: restartCounter, started: restartPicture });

// ---- controls

$('file').addEventListener('change', (event) => {
  const files = [...event.target.files];
  event.target.value = '';
  openFiles(files);
});
$('mic').addEventListener('click', toggleMic);
$('scale').addEventListener('change', layout);
$('detail').addEventListener('change', () => {
  layout();
  restartPicture();
});
const fullscreen = () => {
  const done = toggleFullscreen();
  if (done) done.catch((e) => sayError(`No fullscreen: ${e.message}.`));
};
$('fullscreen').addEventListener('click', fullscreen);
$('stage').addEventListener('dblclick', fullscreen);
$('keys').addEventListener('click', () => toggleHelp());
$('help-close').addEventListener('click', () => {
  toggleHelp(false);
  $('keys').focus();
});
$('stop').addEventListener('click', stopExact);
document.addEventListener('fullscreenchange', () => {
  $('fullscreen').textContent = document.fullscreenElement ? 'Leave fullscreen' : 'Fullscreen';
  layout();
});
window.addEventListener('resize', layout);

// ---- keys, as players and visualizer pages have them

const keys = {
  ' ': togglePlay,
  f: fullscreen,
  m: toggleMute,
  d: () => $('detail').click(),
  ArrowLeft: () => seekStep(-1),
  ArrowRight: () => seekStep(1),
  ArrowUp: () => changeVolume(1),
  ArrowDown: () => changeVolume(-1),
  '?': () => toggleHelp(),
  Escape: () => toggleHelp(false),
};

document.addEventListener('keydown', (event) => {
  showBar();
  if (event.ctrlKey || event.metaKey || event.altKey) return;
  const target = event.target;
  const control = target instanceof HTMLElement && target.matches('input, select, textarea, button, [contenteditable]');
  // A focused control keeps the keys it uses itself: space and Enter on a
  // button, arrows on a slider or list.
  if (control && (event.key === ' ' || event.key === 'Enter' || event.key.startsWith('Arrow'))) return;
  const action = keys[event.key.length === 1 ? event.key.toLowerCase() : event.key] || keys[event.key];
  if (!action) return;
  event.preventDefault();
  action();
});

// ---- the controls bar hides while music plays and the pointer rests

keepBarWhile(() => !playing());
for (const type of ['pointermove', 'pointerdown', 'focusin']) document.addEventListener(type, showBar);

// ---- songs dropped on the page: the first of them that plays

let dragDepth = 0;
document.addEventListener('dragenter', (event) => {
  event.preventDefault();
  dragDepth += 1;
  document.body.classList.add('dragging');
});
document.addEventListener('dragover', (event) => event.preventDefault());
document.addEventListener('dragleave', () => {
  dragDepth = Math.max(0, dragDepth - 1);
  if (dragDepth === 0) document.body.classList.remove('dragging');
});
document.addEventListener('drop', (event) => {
  event.preventDefault();
  dragDepth = 0;
  document.body.classList.remove('dragging');
  openFiles([...event.dataTransfer.files]);
});

// ---- the address: ?song=URL plays a song, &exact renders it exactly

layout();
showState();
updateStats();
if (params.has('song') && params.has('exact')) {
  exactMode(params.get('song'), params.get('frames'));
} else {
  currentPool();
  if (params.has('song')) {
    const url = params.get('song');
    if (url === '') {
      sayError('song= names no song: give its address, as in ?song=song.flac.');
    } else {
      let name = url.split('/').pop() || url;
      try {
        name = decodeURIComponent(name);
      } catch (e) {
        // shown as it stands
      }
      openSong(url, name, false);
    }
  }
}
if (!hasSource()) showBar();
startLive();
