// SPDX-License-Identifier: MIT
// The page's service worker: keeps the page's files so that it installs and
// plays offline after its first visit. Each file comes from the network when
// there is one (so a new build is used at the next load, and replaces the
// kept file), and from the kept copy when there is none.
'use strict';

const KEPT = 'lumapraxis-page';
const FILES = ['./', 'index.html', 'page.js', 'shared.js', 'actions.js', 'controls.js', 'seek-bar.js',
  'scene-list.js', 'address.js', 'media.js', 'host.js', 'offline.js', 'page.css', 'timeline.js', 'lumapraxis.js',
  'lumapraxis.wasm', 'manifest.webmanifest', 'icon-32.png', 'icon-128.png', 'icon-256.png'];

self.addEventListener('install', (event) => {
  event.waitUntil(caches.open(KEPT).then((cache) => cache.addAll(FILES)).then(() => self.skipWaiting()));
});

self.addEventListener('activate', (event) => {
  event.waitUntil(self.clients.claim());
});

self.addEventListener('fetch', (event) => {
  const request = event.request;
  if (request.method !== 'GET' || new URL(request.url).origin !== self.location.origin) return;
  event.respondWith((async () => {
    const cache = await caches.open(KEPT);
    try {
      const response = await fetch(request, { cache: 'no-cache' });
      if (response.ok) await cache.put(request, response.clone());
      return response;
    } catch (error) {
      // The address's parameters (?start-time=...) do not make another file.
      const kept = await cache.match(request, { ignoreSearch: true });
      if (kept) return kept;
      throw error;
    }
  })());
});
