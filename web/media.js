// SPDX-License-Identifier: MIT
// The system's media controls (Media Session): play, pause, seeks and the
// scenes as tracks, and the playback state following the pause.
import { ACTION } from './actions.js';
import { command, state } from './shared.js';

const session = 'mediaSession' in navigator ? navigator.mediaSession : null;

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
