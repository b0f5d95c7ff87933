// What is on screen: the canvas at a whole-number enlargement of the
// plug-in's picture that fits the window (or, in detail mode, traced at the
// window's size), fullscreen, the controls bar that hides while music plays,
// and the keys overlay.
import { BLOCK, IMAGE_HEIGHT, IMAGE_WIDTH } from './bytes.js';
import { dividedSize } from './detail-divisor.js';

const $ = (id) => document.getElementById(id);
const canvas = $('picture');
const context2d = canvas.getContext('2d');
const stage = $('stage');
const PICTURE_WIDTH = IMAGE_WIDTH * BLOCK;
const PICTURE_HEIGHT = IMAGE_HEIGHT * BLOCK;
const BAR_HIDES_AFTER_MS = 3000;

let exactRunning = false;
export function setExactRunning(running) {
  exactRunning = running;
  document.body.classList.toggle('exact', running);
}

// Exact mode always draws the plug-in's own picture.
export const detailActive = () => $('detail').checked && !exactRunning;

// The enlargement of the plug-in's picture: the one picked, or the largest
// whole number that fits the window; never larger than fits. Below the
// picture's own size, the picture is shrunk to fit (not whole pixels then).
function pictureScale(width, height) {
  const fits = Math.min(width / PICTURE_WIDTH, height / PICTURE_HEIGHT);
  const picked = $('scale').value === 'fit' ? Infinity : Number($('scale').value);
  const scale = Math.min(picked, Math.floor(fits));
  return scale >= 1 ? scale : Math.min(1, fits);
}

// Detail mode traces the window's size divided by this whole number, shown
// enlarged as many times (crisp pixels): 1 while the frames keep up.
let divisor = 1;
export function setDivisor(value) {
  divisor = value;
}
export const detailDivisor = () => divisor;

// The window's size in device pixels: what detail mode traces, divided.
export function detailWhole() {
  const ratio = window.devicePixelRatio || 1;
  return { width: Math.max(1, Math.round(stage.clientWidth * ratio)),
           height: Math.max(1, Math.round(stage.clientHeight * ratio)) };
}

// Sizes the canvas and returns what the next frame is traced at.
export function layout() {
  const detail = detailActive();
  const width = stage.clientWidth;
  const height = stage.clientHeight;
  let cssWidth = width;
  let cssHeight = height;
  if (!detail) {
    const scale = pictureScale(width, height);
    cssWidth = PICTURE_WIDTH * scale;
    cssHeight = PICTURE_HEIGHT * scale;
  }
  let pixelsWide = PICTURE_WIDTH;
  let pixelsHigh = PICTURE_HEIGHT;
  if (detail) {
    const ratio = window.devicePixelRatio || 1;
    const whole = detailWhole();
    ({ width: pixelsWide, height: pixelsHigh } = dividedSize(whole.width, whole.height, divisor));
    if (divisor > 1) {
      cssWidth = (pixelsWide * divisor) / ratio;
      cssHeight = (pixelsHigh * divisor) / ratio;
    }
  }
  canvas.style.width = `${cssWidth}px`;
  canvas.style.height = `${cssHeight}px`;
  if (canvas.width !== pixelsWide || canvas.height !== pixelsHigh) {
    canvas.width = pixelsWide;
    canvas.height = pixelsHigh;
  }
  return detail ? { width: pixelsWide, height: pixelsHigh, block: 1 }
                : { width: IMAGE_WIDTH, height: IMAGE_HEIGHT, block: BLOCK };
}

export function draw(result) {
  const image = new ImageData(result.pixels, result.width * result.block);
  if (image.width === canvas.width && image.height === canvas.height) context2d.putImageData(image, 0, 0);
}

// The status line's detail size, and the enlargement while it is smaller
// than the window.
export const detailText = () => `detail ${canvas.width} × ${canvas.height}` +
  (divisor > 1 ? `, enlarged ${divisor} times to keep up` : '');

// The whole page goes fullscreen, so that the controls bar comes along.
export function toggleFullscreen() {
  if (document.fullscreenElement) return document.exitFullscreen();
  return document.documentElement.requestFullscreen();
}

// ---- the controls bar: hidden after a while without the pointer while
// something plays; back on movement, on a key, or when a control has focus.

const bar = $('bar');
let barTimer = 0;
let keepBar = () => true;

// `keep()` says whether the bar must stay (nothing plays).
export function keepBarWhile(keep) {
  keepBar = keep;
}

function hideBarLater() {
  clearTimeout(barTimer);
  barTimer = setTimeout(() => {
    if (keepBar() || bar.matches(':hover') || bar.matches(':focus-within') || !$('help').hidden) hideBarLater();
    else document.body.classList.add('idle');
  }, BAR_HIDES_AFTER_MS);
}

export function showBar() {
  document.body.classList.remove('idle');
  hideBarLater();
}

// ---- the keys overlay

export function toggleHelp(show = $('help').hidden) {
  $('help').hidden = !show;
  $('keys').setAttribute('aria-expanded', String(show));
  if (show) showBar();
}
