// Serves the built web page on 127.0.0.1 and prints its address.
//   node scripts/web-serve.mjs [DIR] [PORT]
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';

const root = path.resolve(process.argv[2] || 'build/web');
const port = Number(process.argv[3] || 8040);
const types = { '.html': 'text/html; charset=utf-8', '.js': 'text/javascript', '.wasm': 'application/wasm',
                '.png': 'image/png' };

if (!fs.existsSync(path.join(root, 'index.html'))) {
  console.error(`no page in ${root}: make web builds it`);
  process.exit(1);
}
const server = http.createServer((request, response) => {
  let name;
  try {
    name = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
  } catch (e) {
    response.writeHead(400).end();
    return;
  }
  const file = path.resolve(root, name === '/' ? 'index.html' : name.slice(1));
  // Nothing outside the page's folder.
  if (!file.startsWith(root + path.sep) || !fs.existsSync(file) || !fs.statSync(file).isFile()) {
    response.writeHead(404).end('not found');
    return;
  }
  response.writeHead(200, { 'content-type': types[path.extname(file)] || 'application/octet-stream' });
  fs.createReadStream(file).pipe(response);
});
server.on('error', (e) => {
  console.error(`cannot serve on 127.0.0.1:${port}: ${e.message}`);
  process.exit(1);
});
server.listen(port, '127.0.0.1', () => {
  console.log(`tallix: http://127.0.0.1:${server.address().port}/  (Ctrl-C stops it)`);
});
