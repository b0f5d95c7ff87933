// The sound: a song through an audio element, or the microphone, into Web
// Audio. The analysers take the sound before the volume and the mute, as a
// player hands its plug-ins the decoded sound whatever it plays at; the
// element itself always plays at full volume, unmuted.
import { SAMPLES, channelBytes, roundedSample } from './bytes.js';
import { clearError, sayError, sayState } from './status.js';

const $ = (id) => document.getElementById(id);
const SEEK_STEP_SECONDS = 5;
const VOLUME_STEP = 0.05;

let graph = null;     // { context, input, output, analysers, buffer }
let song = null;      // { element, source, url, name, owned }
let mic = null;       // { stream, source, start }
let loading = null;   // the name of the song being opened
let latestOpen = 0;   // only the song asked for last is taken
const sound = { volume: 1, muted: false };

// What the rest of the page does when the source changes: `restart()` starts
// the frame counter over, `started(restartWorkers)` when a source starts.
const hooks = { restart() {}, started() {} };
export function onSourceChange({ restart, started }) {
  hooks.restart = restart;
  hooks.started = started;
}

function audioGraph() {
  if (graph) return graph;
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
  const output = new GainNode(context);
  output.connect(context.destination);
  graph = { context, input, output, analysers, buffer: new Float32Array(1024) };
  applyVolume();
  return graph;
}

// The newest 576 samples of each channel, as the plug-in's bytes.
export function liveWaveform() {
  const waveform = new Uint8Array(2 * SAMPLES);
  const { buffer } = graph;
  graph.analysers.forEach((analyser, channel) => {
    analyser.getFloatTimeDomainData(buffer);
    const first = buffer.length - SAMPLES;
    channelBytes((i) => roundedSample(buffer[first + i]), SAMPLES, 0, waveform, channel * SAMPLES);
  });
  return waveform;
}

// Audio time of what is heard now, or null while nothing plays.
export function audioTime() {
  if (mic) return graph.context.currentTime - mic.start;
  if (song && !song.element.paused && !song.element.ended) return song.element.currentTime;
  return null;
}

export const playbackRate = () => (song ? song.element.playbackRate : 1);
export const playing = () => audioTime() !== null;
export const hasSource = () => Boolean(song || mic);

// ---- the status line's sentence for the source

const idleText = 'No song yet: drop one on the page, open one, or listen to the microphone.';

function describe() {
  let text = idleText;
  if (mic) {
    text = 'Listening to the microphone.';
  } else if (song) {
    const element = song.element;
    if (element.ended) text = `${song.name} ended.`;
    else if (!element.paused) text = `Playing ${song.name}.`;
    else if (song.played) text = `Paused: ${song.name}.`;
    else text = `${song.name} is ready: press play.`;
  }
  if (loading) text = song || mic ? `${text} Opening ${loading}…` : `Opening ${loading}…`;
  return text;
}

export function showState() {
  sayState(describe());
  document.body.classList.toggle('started', Boolean(song || mic || loading));
  // In the picture area too while nothing is shown yet.
  $('loading').textContent = loading && !song && !mic ? `Opening ${loading}…` : '';
  const controls = Boolean(song);
  $('play').disabled = !controls;
  $('seek').disabled = !controls;
  const paused = !song || song.element.paused || song.element.ended;
  $('play').textContent = paused ? 'Play' : 'Pause';
  $('mic').textContent = mic ? 'Stop microphone' : 'Microphone';
  $('mic').setAttribute('aria-pressed', String(Boolean(mic)));
  showTime();
}

function clock(seconds) {
  if (!Number.isFinite(seconds)) return '–:––';
  const whole = Math.floor(seconds);
  const h = Math.floor(whole / 3600);
  const m = Math.floor((whole % 3600) / 60);
  const s = String(whole % 60).padStart(2, '0');
  return h ? `${h}:${String(m).padStart(2, '0')}:${s}` : `${m}:${s}`;
}

let seekDragging = false;
function showTime() {
  const seek = $('seek');
  if (!song) {
    $('time').textContent = '0:00';
    seek.max = '0';
    seek.value = '0';
    return;
  }
  const { currentTime, duration } = song.element;
  $('time').textContent = `${clock(currentTime)} / ${clock(duration)}`;
  seek.max = Number.isFinite(duration) ? String(duration) : '0';
  if (!seekDragging) seek.value = String(currentTime);
  seek.setAttribute('aria-valuetext', $('time').textContent);
}

// ---- volume and mute: a gain after the analysers

function applyVolume() {
  if (graph) graph.output.gain.value = sound.muted ? 0 : sound.volume;
  $('volume').value = String(sound.volume);
  $('mute').textContent = sound.muted ? 'Unmute' : 'Mute';
  $('mute').setAttribute('aria-pressed', String(sound.muted));
}

function setVolume(volume) {
  sound.volume = Math.min(1, Math.max(0, Math.round(volume * 100) / 100));
  if (sound.volume > 0) sound.muted = false;
  applyVolume();
}

export const changeVolume = (steps) => setVolume(sound.volume + steps * VOLUME_STEP);

export function toggleMute() {
  sound.muted = !sound.muted;
  applyVolume();
}

// ---- play, pause, seek

export function togglePlay() {
  if (!song) return;
  const element = song.element;
  if (element.paused || element.ended) {
    stopMic();
    element.play().catch((e) => sayError(`${song.name} does not play: ${e.message}.`));
  } else {
    element.pause();
  }
}

function seekBy(seconds) {
  if (!song) return;
  const element = song.element;
  const end = Number.isFinite(element.duration) ? element.duration : Infinity;
  element.currentTime = Math.min(end, Math.max(0, element.currentTime + seconds));
}

export const seekStep = (direction) => seekBy(direction * SEEK_STEP_SECONDS);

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
// the new one has proved to be a song. Resolves true once it is the song,
// false when it is not (its message is shown) or another was asked for since.
export function openSong(url, name, owned) {
  const id = ++latestOpen;
  loading = name;
  showState();
  return new Promise((resolve) => {
    const element = document.createElement('audio');
    element.preload = 'auto';
    element.crossOrigin = 'anonymous';
    let settled = false;
    const reject = (text) => {
      if (settled) return;
      settled = true;
      element.removeAttribute('src');
      element.load();
      if (owned) URL.revokeObjectURL(url);
      if (id === latestOpen) {
        loading = null;
        if (text) sayError(text);
        showState();
      }
      resolve(false);
    };
    const accept = () => {
      if (settled) return;
      if (id !== latestOpen) {
        reject(null);
        return;
      }
      settled = true;
      loading = null;
      useSong({ element, url, name, owned });
      resolve(true);
    };
    element.addEventListener('error', () => {
      if (settled) {
        if (song && song.element === element) sayError(`${name} stopped: the browser could not read or decode the rest of it.`);
        return;
      }
      reject(`The browser cannot play ${name}: it is not a sound or video this browser decodes, or it could not be read.`);
    });
    element.addEventListener('loadedmetadata', () => {
      if (settled) return;
      const probe = document.createElement('video');
      probe.muted = true;
      probe.preload = 'metadata';
      const done = (withSound) => {
        probe.removeAttribute('src');
        probe.load();
        if (withSound) accept();
        else reject(`${name} has no sound: it is a video without an audio track.`);
      };
      probe.addEventListener('loadedmetadata', () => done(hasSound(probe)), { once: true });
      probe.addEventListener('error', () => done(true), { once: true });
      probe.src = url;
    });
    element.src = url;
  });
}

// Several files (a drop): the first one that plays.
export async function openFiles(files) {
  for (const file of files) {
    if (file.size === 0) {
      sayError(`${file.name} is empty: there is no sound in it.`);
      continue;
    }
    if (await openSong(URL.createObjectURL(file), file.name, true)) return;
  }
}

function useSong(next) {
  stopMic(false);
  const { context, input, output } = audioGraph();
  if (song) {
    song.element.pause();
    song.source.disconnect();
    song.element.remove();
    if (song.owned) URL.revokeObjectURL(song.url);
  }
  const element = next.element;
  next.source = context.createMediaElementSource(element);
  next.source.connect(output);
  next.source.connect(input);
  element.addEventListener('play', () => {
    next.played = true;
    stopMic();
    context.resume();
  });
  for (const type of ['play', 'pause', 'ended', 'playing', 'emptied']) element.addEventListener(type, showState);
  element.addEventListener('timeupdate', showTime);
  element.addEventListener('durationchange', showTime);
  element.addEventListener('seeking', () => hooks.restart());
  // Volume and mute belong to the gain after the analysers: whatever sets
  // them on the element hands them over.
  element.addEventListener('volumechange', () => {
    if (element.volume === 1 && !element.muted) return;
    sound.volume = element.volume;
    sound.muted = element.muted;
    element.volume = 1;
    element.muted = false;
    applyVolume();
  });
  song = next;
  $('player').replaceChildren(element);
  clearError();
  hooks.restart();
  hooks.started();
  context.resume().catch(() => {});
  element.play().catch(() => showState());
  showState();
}

export async function startMic() {
  if (!navigator.mediaDevices || !navigator.mediaDevices.getUserMedia) {
    sayError('This browser gives the page no microphone.');
    return;
  }
  let stream;
  try {
    stream = await navigator.mediaDevices.getUserMedia({
      audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false } });
  } catch (e) {
    sayError(`No microphone: ${e.message || e.name}.`);
    return;
  }
  const { context, input } = audioGraph();
  await context.resume();
  if (song) song.element.pause();
  stopMic(false);
  const source = context.createMediaStreamSource(stream);
  source.connect(input);
  // Ended from outside (the device unplugged, the permission taken back).
  for (const track of stream.getTracks()) track.addEventListener('ended', () => stopMic());
  mic = { stream, source, start: context.currentTime };
  clearError();
  hooks.restart();
  hooks.started();
  showState();
}

export function stopMic(show = true) {
  if (!mic) return;
  mic.source.disconnect();
  for (const track of mic.stream.getTracks()) track.stop();
  mic = null;
  hooks.restart();
  if (show) showState();
}

export const toggleMic = () => (mic ? stopMic() : startMic());

// ---- the transport controls

$('play').addEventListener('click', togglePlay);
$('mute').addEventListener('click', toggleMute);
$('volume').addEventListener('input', (event) => setVolume(Number(event.target.value)));
$('seek').addEventListener('pointerdown', () => { seekDragging = true; });
for (const type of ['change', 'pointerup', 'pointercancel']) {
  $('seek').addEventListener(type, () => { seekDragging = false; });
}
$('seek').addEventListener('input', (event) => {
  if (song) song.element.currentTime = Number(event.target.value);
});
