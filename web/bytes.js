// The plug-in's picture and its input: sizes, the frame rate, and samples
// turned into the bytes a player hands its plug-ins, exactly as
// tallix-render turns them.

export const FPS = 40;                 // the plug-in's 25 ms frame period
export const SAMPLES = 576;            // per channel, as the player hands them over
export const IMAGE_WIDTH = 175;
export const IMAGE_HEIGHT = 90;
export const BLOCK = 2;

// A float sample x -> the 16-bit s = clamp(round(x * 32768), -32768, 32767),
// rounded half away from zero; NaN counts as the lowest value.
export function roundedSample(x) {
  const scaled = x * 32768;
  const s = Math.sign(scaled) * Math.round(Math.abs(scaled));
  if (!(s >= -32768)) return s > 0 ? 32767 : -32768;
  return s > 32767 ? 32767 : s;
}

// A float that holds an integer sample deeper than 16 bits exactly (a 24-bit
// FLAC as the browser decodes it) -> its top 16 bits, as libsndfile reads
// such a file into 16 bits for tallix-render: floor(x * 32768), clamped.
export function truncatedSample(x) {
  const s = Math.floor(x * 32768);
  if (!(s >= -32768)) return s > 0 ? 32767 : -32768;
  return s > 32767 ? 32767 : s;
}

// The byte of a 16-bit sample: its high byte, (s >> 8) & 0xFF.
const sampleByte = (s) => (s >> 8) & 0xff;

// SAMPLES bytes from `start` on of a channel whose 16-bit samples
// sampleAt(i) gives for 0 <= i < length; past either end, silence (0).
export function channelBytes(sampleAt, length, start, out, offset) {
  for (let i = 0; i < SAMPLES; ++i) {
    const at = start + i;
    out[offset + i] = at < 0 || at >= length ? 0 : sampleByte(sampleAt(at));
  }
}
