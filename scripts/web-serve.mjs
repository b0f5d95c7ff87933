// Serves the built web page on 127.0.0.1 and prints its address.
//   node scripts/web-serve.mjs [DIR] [PORT]
// A static file server as a browser needs one for songs and the module:
// byte ranges (an audio element seeks by them), Content-Length, validators
// and revalidation (304), the types of the page's files and of songs, and
// gzip for text and the .wasm. The tests serve the page with the same handler.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import zlib from 'node:zlib';

export const types = {
  '.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8', '.css': 'text/css; charset=utf-8', '.json': 'application/json',
  '.txt': 'text/plain; charset=utf-8', '.map': 'application/json', '.wasm': 'application/wasm',
  '.png': 'image/png', '.svg': 'image/svg+xml', '.ico': 'image/x-icon',
  '.wav': 'audio/wav', '.flac': 'audio/flac', '.mp3': 'audio/mpeg', '.ogg': 'audio/ogg', '.oga': 'audio/ogg',
  '.opus': 'audio/ogg', '.m4a': 'audio/mp4', '.aac': 'audio/aac', '.mp4': 'video/mp4', '.m4v': 'video/mp4',
  '.webm': 'video/webm', '.mkv': 'video/x-matroska',
};

// Worth compressing: text and the module. Songs and pictures are compressed already.
const compressible = /^(text\/|application\/(javascript|json|wasm)|image\/svg)/;

// One byte range of a file of `size` bytes from a Range header: { start, end }
// (end inclusive), 'unsatisfiable', or null to send the whole file (no range,
// a malformed one, or several: a server may answer those with the whole file,
// and browsers ask for one).
export function parseRange(header, size) {
  if (!header) return null;
  const match = /^bytes=(\d*)-(\d*)$/.exec(header.trim());
  if (!match || (match[1] === '' && match[2] === '')) return null;
  let start;
  let end;
  if (match[1] === '') {
    const suffix = Number(match[2]);
    if (suffix === 0) return 'unsatisfiable';
    start = Math.max(0, size - suffix);
    end = size - 1;
  } else {
    start = Number(match[1]);
    end = match[2] === '' ? size - 1 : Math.min(Number(match[2]), size - 1);
    if (match[2] !== '' && Number(match[2]) < start) return null;
  }
  if (start >= size) return 'unsatisfiable';
  return { start, end };
}

function etagOf(stat) {
  return `"${stat.size.toString(16)}-${Math.floor(stat.mtimeMs).toString(16)}"`;
}

// Whether the client's copy is still the file's: If-None-Match first, then
// If-Modified-Since (at the second, as HTTP dates go).
function notModified(request, etag, stat) {
  const match = request.headers['if-none-match'];
  if (match !== undefined) {
    return match.split(',').some((tag) => {
      const t = tag.trim();
      return t === '*' || t.replace(/^W\//, '') === etag || t.replace(/^W\//, '') === gzipTag(etag);
    });
  }
  const since = Date.parse(request.headers['if-modified-since'] || '');
  return !Number.isNaN(since) && Math.floor(stat.mtimeMs / 1000) * 1000 <= since;
}

const gzipTag = (etag) => `${etag.slice(0, -1)}-gz"`;

function acceptsGzip(request) {
  return (request.headers['accept-encoding'] || '').split(',').some((part) => {
    const [coding, ...params] = part.trim().split(';');
    const q = params.map((p) => /^\s*q=([\d.]+)/.exec(p)).find(Boolean);
    return coding.trim().toLowerCase() === 'gzip' && !(q && Number(q[1]) === 0);
  });
}

// The gzipped bodies, by file and version: each is compressed once.
const gzipped = new Map();
function gzipBody(file, etag) {
  const key = `${file}\0${etag}`;
  let body = gzipped.get(key);
  if (!body) {
    body = zlib.gzipSync(fs.readFileSync(file), { level: 9 });
    if (gzipped.size > 64) gzipped.clear();
    gzipped.set(key, body);
  }
  return body;
}

// The file under `root` that a request's path names (a folder's index.html),
// or null: nothing outside the folder.
function resolveFile(root, pathname) {
  let name;
  try {
    name = decodeURIComponent(pathname);
  } catch (e) {
    return null;
  }
  if (name.includes('\0')) return null;
  let file = path.resolve(root, `.${name}`);
  if (file !== root && !file.startsWith(root + path.sep)) return null;
  try {
    let stat = fs.statSync(file);
    if (stat.isDirectory()) {
      file = path.join(file, 'index.html');
      stat = fs.statSync(file);
    }
    return stat.isFile() ? { file, stat } : null;
  } catch (e) {
    return null;
  }
}

// A request handler (request, response) serving the files under `root`.
export function staticHandler(root) {
  root = path.resolve(root);
  return (request, response) => {
    if (request.method !== 'GET' && request.method !== 'HEAD') {
      response.writeHead(405, { allow: 'GET, HEAD', 'content-length': 0 }).end();
      return;
    }
    let pathname;
    try {
      pathname = new URL(request.url, 'http://127.0.0.1').pathname;
    } catch (e) {
      pathname = null;
    }
    const found = pathname && resolveFile(root, pathname);
    if (!found) {
      response.writeHead(404, { 'content-type': 'text/plain; charset=utf-8', 'content-length': 10 });
      response.end(request.method === 'HEAD' ? undefined : 'not found\n');
      return;
    }
    const { file, stat } = found;
    const type = types[path.extname(file).toLowerCase()] || 'application/octet-stream';
    const etag = etagOf(stat);
    const gzip = compressible.test(type);
    const headers = {
      'content-type': type,
      'accept-ranges': 'bytes',
      'last-modified': new Date(stat.mtimeMs).toUTCString(),
      // Kept, but checked with the server before each use: a rebuilt page is
      // seen at once, and an unchanged one costs a 304.
      'cache-control': 'no-cache',
    };
    if (gzip) headers.vary = 'Accept-Encoding';
    if (notModified(request, etag, stat)) {
      response.writeHead(304, { etag: gzip && acceptsGzip(request) ? gzipTag(etag) : etag, ...headers }).end();
      return;
    }

    let range = parseRange(request.headers.range, stat.size);
    // If-Range: the range only if the client's part is of this very file.
    const ifRange = request.headers['if-range'];
    if (range && ifRange && ifRange !== etag && Date.parse(ifRange) !== Math.floor(stat.mtimeMs / 1000) * 1000) {
      range = null;
    }
    if (range === 'unsatisfiable') {
      response.writeHead(416, { ...headers, etag, 'content-range': `bytes */${stat.size}`, 'content-length': 0 }).end();
      return;
    }
    if (range) {
      response.writeHead(206, { ...headers, etag, 'content-range': `bytes ${range.start}-${range.end}/${stat.size}`,
                                'content-length': range.end - range.start + 1 });
      if (request.method === 'HEAD') response.end();
      else fs.createReadStream(file, range).pipe(response);
      return;
    }
    if (gzip && acceptsGzip(request) && stat.size > 256) {
      const body = gzipBody(file, etag);
      response.writeHead(200, { ...headers, etag: gzipTag(etag), 'content-encoding': 'gzip',
                                'content-length': body.length });
      response.end(request.method === 'HEAD' ? undefined : body);
      return;
    }
    response.writeHead(200, { ...headers, etag, 'content-length': stat.size });
    if (request.method === 'HEAD') response.end();
    else fs.createReadStream(file).pipe(response);
  };
}

if (process.argv[1] && import.meta.url === pathToFileURL(path.resolve(process.argv[1])).href) {
  const root = path.resolve(process.argv[2] || 'build/web');
  const port = Number(process.argv[3] || 8040);
  if (!fs.existsSync(path.join(root, 'index.html'))) {
    console.error(`no page in ${root}: make web builds it`);
    process.exit(1);
  }
  const server = http.createServer(staticHandler(root));
  server.on('error', (e) => {
    console.error(`cannot serve on 127.0.0.1:${port}: ${e.message}`);
    process.exit(1);
  });
  server.listen(port, '127.0.0.1', () => {
    console.log(`tallix: http://127.0.0.1:${server.address().port}/  (Ctrl-C stops it)`);
    console.log(`songs put in ${root} open as http://127.0.0.1:${server.address().port}/?song=NAME`);
  });
}
