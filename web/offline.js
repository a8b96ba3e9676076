// SPDX-License-Identifier: MIT
// The service worker (sw.js) keeps the page's files, so that it installs
// and plays offline after its first visit. Registered once the timeline is
// done: it fetches all the page's files again, which the first picture
// does not wait for. Not from the disk (file://), where browsers run none.
export function keepForOffline() {
  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    navigator.serviceWorker.register('sw.js').catch(() => {});
  }
}
