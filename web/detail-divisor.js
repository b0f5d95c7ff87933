// Which whole number the window's size is divided by in detail mode, once a
// second from that second's frames: a copy of the frame core's
// DetailDivisor (frame/detail_divisor.h, where the rules are told), held to
// the same table (tests/data/detail-divisor.txt).

export const MAX_DIVISOR = 8;
const FRAME_MS = 25;
const FITS_SHARE = 0.8;
const EASY_SHARE = 0.6;
const HOLD_SECONDS = 5;
const MAX_HOLD_SECONDS = 60;

const costAt = (ms, from, to) => ms * (from / to) * (from / to);

export class DetailDivisor {
  constructor() {
    this.reset();
  }

  reset() {
    this.divisor = 1;
    this.settling = true;
    this.easySeconds = 0;
    this.holdSeconds = HOLD_SECONDS;
    this.triedDivisor = 0;
  }

  // The frames of the second gone: { shown, skipped, busyMs }. True when
  // the divisor changed.
  addSecond({ shown, skipped, busyMs }) {
    if (this.settling) {
      this.settling = false;
      return false;
    }
    if (shown <= 0) return false;
    const frameMs = busyMs / shown;
    if (skipped * 10 > shown + skipped && frameMs > FITS_SHARE * FRAME_MS) {
      this.easySeconds = 0;
      if (this.divisor >= MAX_DIVISOR) return false;
      if (this.divisor === this.triedDivisor) this.holdSeconds = Math.min(2 * this.holdSeconds, MAX_HOLD_SECONDS);
      this.triedDivisor = 0;
      let next = this.divisor + 1;
      while (next < MAX_DIVISOR && costAt(frameMs, this.divisor, next) > FITS_SHARE * FRAME_MS) ++next;
      this.divisor = next;
      this.settling = true;
      return true;
    }
    const easy = this.divisor > 1 && skipped === 0 &&
                 costAt(frameMs, this.divisor, this.divisor - 1) <= EASY_SHARE * FRAME_MS;
    if (!easy) {
      this.easySeconds = 0;
      return false;
    }
    if (++this.easySeconds < this.holdSeconds) return false;
    this.easySeconds = 0;
    this.divisor -= 1;
    this.triedDivisor = this.divisor;
    this.settling = true;
    return true;
  }
}

// The size traced at `divisor`: rounded down, at least 1 x 1.
export const dividedSize = (width, height, divisor) => ({ width: Math.max(1, Math.floor(width / divisor)),
                                                          height: Math.max(1, Math.floor(height / divisor)) });
