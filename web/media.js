// SPDX-License-Identifier: MIT
// The system's media controls (Media Session): play, pause, seeks and the
// scenes as tracks; what plays (the show, the scene, its icon) and where
// (the position, the length and the speed, from which the system counts on
// by itself while playing), and the playback state following the pause.
import { ACTION } from './actions.js';
import { command, scenes, show, state } from './shared.js';

const session = 'mediaSession' in navigator ? navigator.mediaSession : null;
const ARTWORK = [128, 192, 256, 512].map((size) => ({ src: `icon-${size}.png`, sizes: `${size}x${size}`, type: 'image/png' }));

if (session !== null) {
  const handlers = {
    play: () => { if (state.paused) command(ACTION.toggle_pause); },
    pause: () => { if (!state.paused) command(ACTION.toggle_pause); },
    seekbackward: (d) => command(ACTION.seek_by, -((d && d.seekOffset) || 5) * 1e9),
    seekforward: (d) => command(ACTION.seek_by, ((d && d.seekOffset) || 5) * 1e9),
    seekto: (d) => { if (d && typeof d.seekTime === 'number') command(ACTION.seek_to, d.seekTime * 1e9); },
    previoustrack: () => command(ACTION.previous_scene),
    nexttrack: () => command(ACTION.next_scene),
  };
  for (const [action, handler] of Object.entries(handlers)) {
    try { session.setActionHandler(action, handler); } catch { /* not known to this browser */ }
  }
}

// The show paused or plays.
export function mediaPaused(paused) {
  if (session !== null) session.playbackState = paused ? 'paused' : 'playing';
}

// Scene `index` plays (-1: before the first).
export function mediaScene(index) {
  if (session === null || typeof MediaMetadata !== 'function') return;
  session.metadata = new MediaMetadata({
    title: index >= 0 ? scenes[index].name : 'lumapraxis',
    artist: 'lumapraxis',
    album: 'lumapraxis',
    artwork: ARTWORK,
  });
}

// The position the system was last told, and when, to tell it again only
// when it would count wrong by itself: after a pause, a seek, a loop's jump
// or a change of speed (this runs with every picture).
const told = { ns: -1, atMs: 0, rate: 1, paused: true };
export function mediaPosition(ns, paused, speed) {
  if (session === null || typeof session.setPositionState !== 'function' || !state.timelineKnown) return;
  const now = performance.now();
  const counted = told.paused ? told.ns : told.ns + (now - told.atMs) * 1e6 * told.rate;
  if (paused === told.paused && speed === told.rate && Math.abs(ns - counted) < 250e6) return;
  Object.assign(told, { ns, atMs: now, rate: speed, paused });
  try {
    session.setPositionState({ duration: show.totalNs / 1e9, playbackRate: speed,
                               position: Math.min(ns, show.totalNs) / 1e9 });
  } catch { /* a position the browser does not take */ }
}
mediaScene(-1);
