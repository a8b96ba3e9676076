// SPDX-License-Identifier: MIT
// The page's service worker: keeps the page's files so that it installs and
// plays offline after its first visit. Each file comes from the kept copy
// at once, so a network that is gone or never answers does not hold the
// page up; a load of the page then fetches the whole set again in the
// background (the browser's cache revalidates each file) and, once every
// file has come, keeps the new set for the next load, so a new build is
// used whole, never half.
'use strict';

const KEPT = 'lumapraxis-page';
const FILES = ['./', 'index.html', 'page.js', 'shared.js', 'actions.js', 'controls.js', 'seek-bar.js',
  'scene-list.js', 'help.js', 'address.js', 'media.js', 'host.js', 'show-timeline.js', 'offline.js', 'timeline.js',
  'lumapraxis.js',
  'lumapraxis.wasm', 'manifest.webmanifest', 'icon-32.png', 'icon-128.png', 'icon-192.png', 'icon-256.png', 'icon-512.png', 'icon-maskable-512.png'];
// The background fetch gives up after this long.
const REFRESH_DEADLINE_MS = 30000;

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(KEPT).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

// Fetches every file of the page; keeps them only when all came.
async function refresh() {
  const signal = AbortSignal.timeout(REFRESH_DEADLINE_MS);
  try {
    const responses = await Promise.all(FILES.map(async (name) => {
      const response = await fetch(name, { cache: 'no-cache', signal });
      if (!response.ok) throw new Error(`${name}: HTTP status ${response.status}`);
      return [name, response];
    }));
    const cache = await caches.open(KEPT);
    await Promise.all(responses.map(([name, response]) => cache.put(name, response)));
  } catch {
    // Offline, a stalled or a half-published server: the kept set stays.
  }
}

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  if (request.mode === 'navigate') event.waitUntil(refresh());
  event.respondWith((async () => {
    const cache = await caches.open(KEPT);
    // The address's parameters (?start-time=...) do not make another file.
    const kept = await cache.match(request, { ignoreSearch: true });
    return kept || fetch(request);
  })());
});
