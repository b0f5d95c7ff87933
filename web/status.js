// The status line: one sentence for what the page does now (what plays,
// paused, ended, listening, loading), and beside it the last error until
// the next source starts or the error's cause is gone.

const $ = (id) => document.getElementById(id);
let errorKey = null;

export function sayState(text) {
  $('state').textContent = text;
}

// `key` names the error's cause, so that clearError(key) takes back only
// that error (a worker failure, once new workers run).
export function sayError(text, key = 'source') {
  errorKey = key;
  $('error').textContent = text;
}

export function clearError(key) {
  if (key !== undefined && key !== errorKey) return;
  errorKey = null;
  $('error').textContent = '';
}
