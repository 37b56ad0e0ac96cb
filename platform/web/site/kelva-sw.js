// kelva's service worker: keeps one build of the site, whole, so that once
// loaded it runs offline. The build's list (kelva-files.js) names every file
// with its content hash; a file that does not match its hash fails the
// install, so a cache never mixes files of two builds. A new build's worker
// takes over only when no page of the old one is open, then drops the old
// cache.
'use strict';

importScripts('kelva-files.js');
const SITE = self.KELVA_SITE;
const CACHE = `kelva-${SITE.version}`;
const SCOPE = new URL(self.registration.scope).pathname;

async function shortHash(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', bytes));
  return Array.from(digest.subarray(0, 8), (b) => b.toString(16).padStart(2, '0')).join('');
}

self.addEventListener('install', (event) => {
  event.waitUntil((async () => {
    const entries = await Promise.all(Object.entries(SITE.files).map(async ([file, listed]) => {
      const response = await fetch(new Request(file, { cache: 'no-store' }));
      if (!response.ok) throw new Error(`${file}: HTTP ${response.status}`);
      const bytes = await response.arrayBuffer();
      if (await shortHash(bytes) !== listed.hash) throw new Error(`${file}: not the file this build lists`);
      const type = response.headers.get('Content-Type') || 'application/octet-stream';
      return [file, bytes, type];
    }));
    const cache = await caches.open(CACHE);
    for (const [file, bytes, type] of entries)
      await cache.put(file, new Response(bytes, { headers: { 'Content-Type': type } }));
  })().catch(async (e) => {
    await caches.delete(CACHE);
    throw e;
  }));
});

self.addEventListener('activate', (event) => {
  event.waitUntil((async () => {
    for (const name of await caches.keys())
      if (name.startsWith('kelva-') && name !== CACHE) await caches.delete(name);
  })());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET') return;
  const url = new URL(request.url);
  if (url.origin !== self.location.origin || !url.pathname.startsWith(SCOPE)) return;
  const file = url.pathname.slice(SCOPE.length) || 'index.html';
  if (!Object.prototype.hasOwnProperty.call(SITE.files, file)) return;
  event.respondWith((async () => {
    const cache = await caches.open(CACHE);
    return (await cache.match(file)) || fetch(request);
  })());
});
