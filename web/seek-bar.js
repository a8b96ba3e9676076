// SPDX-License-Identifier: MIT
// The seek bar: dragging seeks as it goes, the scenes' marks go to their
// first pictures, and hovering shows the moment there with its thumbnail
// (from the timeline's run: a hover costs no emulation).
import { ACTION } from './actions.js';
import { showTime } from './controls.js';
import {
  $, clock, command, sceneAt, scenes, show, state, THUMB_H, THUMB_W,
} from './shared.js';

const seek = $('seek');
const track = $('track');
// A press that moves less than this is a click or a tap, not a drag.
const DRAG_PX = 8;

// Dragging seeks as it goes, so the pictures follow the thumb (a seek
// replaces the one before it in the player); the release seeks once more.
let seekSent = -1;
seek.addEventListener('input', () => {
  state.dragging = true;
  showTime(Number(seek.value) * 1e6);
  seekSent = Number(seek.value);
  command(ACTION.seek_to, seekSent * 1e6);
});
seek.addEventListener('change', () => {
  state.dragging = false;
  if (Number(seek.value) !== seekSent) command(ACTION.seek_to, Number(seek.value) * 1e6);
  seekSent = -1;
});

// The scenes are known: the bar's length and the scenes' marks (drawn
// again when they change).
export function showMarks() {
  seek.max = String(Math.round(show.totalNs / 1e6));
  seek.disabled = false;
  const marks = $('marks');
  marks.querySelectorAll('.mark').forEach((m) => m.remove());
  scenes.forEach((s, i) => {
    const mark = document.createElement('span');
    mark.className = 'mark';
    mark.style.left = `${(100 * s.ns) / Math.max(show.totalNs, 1)}%`;
    mark.dataset.name = s.name;
    mark.dataset.index = String(i);
    marks.appendChild(mark);
  });
}

// The time under a point of the track: the range's thumb travels its
// width less the thumb's own (the marks sit on the same inset).
function trackNs(clientX) {
  const box = $('marks').getBoundingClientRect();
  const f = Math.min(1, Math.max(0, (clientX - box.left) / Math.max(box.width, 1)));
  return f * show.totalNs;
}

// Draws the thumbnail nearest `ns` (or scene `index`'s first picture);
// returns the moment whose picture it is (null: none).
export function drawThumb(target, ns, index) {
  const g = target.getContext('2d');
  let pixels = null;
  let shown = null;
  if (index !== undefined && show.scenePixels[index]) {
    pixels = show.scenePixels[index];
    shown = scenes[index].pictureNs;
  } else if (show.thumbTimes.length > 0) {
    const times = show.thumbTimes;
    let lo = 0;
    let hi = times.length - 1;
    while (lo < hi) {
      const mid = (lo + hi + 1) >> 1;
      if (times[mid] <= ns) lo = mid; else hi = mid - 1;
    }
    if (lo + 1 < times.length && times[lo + 1] - ns < ns - times[lo]) ++lo;
    const n = THUMB_W * THUMB_H * 4;
    pixels = new Uint8ClampedArray(show.thumbPixels.buffer, lo * n, n);
    shown = times[lo];
  }
  if (pixels !== null) g.putImageData(new ImageData(pixels, THUMB_W, THUMB_H), 0, 0);
  return shown;
}

// The preview names the moment whose picture its thumbnail is (a whole
// second of the show, or a scene's start), and a click on the bar goes
// there, so the picture it gives is the one the preview showed.
let previewNs = null;
function showPreview(clientX, index) {
  if (!state.timelineKnown) return;
  const ns = index !== undefined ? scenes[index].ns : trackNs(clientX);
  const i = index !== undefined ? index : sceneAt(ns);
  const shown = drawThumb($('preview-picture'), ns, index);
  previewNs = index === undefined ? shown : null;
  const named = index !== undefined ? scenes[index].ns : shown ?? ns;
  $('preview-text').textContent = `${i >= 0 ? scenes[i].name + ' ' : ''}${clock(named)}`;
  const preview = $('preview');
  preview.hidden = false;
  const box = track.getBoundingClientRect();
  const half = preview.offsetWidth / 2;
  const x = Math.min(Math.max(clientX - box.left, half), box.width - half);
  preview.style.left = `${x}px`;
}
track.addEventListener('pointermove', (event) => {
  const mark = event.target.closest && event.target.closest('.mark');
  showPreview(event.clientX, mark ? Number(mark.dataset.index) : undefined);
});
track.addEventListener('pointerleave', () => { $('preview').hidden = true; previewNs = null; });
let trackPress = null; // where a press on the bar began, and the moment previewed there
track.addEventListener('pointerdown', (event) => {
  trackPress = { x: event.clientX, ns: $('preview').hidden ? null : previewNs };
}, true);
// (On the click, which comes after the range's own input and change.)
track.addEventListener('click', (event) => {
  const press = trackPress;
  trackPress = null;
  if (press !== null && press.ns !== null && Math.abs(event.clientX - press.x) < DRAG_PX &&
      state.pointerType === 'mouse' && event.target === seek) {
    seekSent = Math.round(press.ns / 1e6);
    seek.value = String(seekSent);
    command(ACTION.seek_to, press.ns);
  }
});
track.addEventListener('pointerup', () => { if (state.pointerType === 'touch') $('preview').hidden = true; });
// A scene's mark: a tap or a click goes to the scene's first picture; a
// drag that starts on it (a finger easily lands on a mark) seeks as it
// goes, as along the bar.
let markPress = null; // { index, x, id, dragging }
function seekToPoint(clientX) {
  const ms = Math.round(trackNs(clientX) / 1e6);
  seek.value = String(ms);
  showTime(ms * 1e6);
  command(ACTION.seek_to, ms * 1e6);
}
$('marks').addEventListener('pointerdown', (event) => {
  const mark = event.target.closest('.mark');
  if (!mark) return;
  event.preventDefault();
  event.stopPropagation();
  markPress = { index: Number(mark.dataset.index), x: event.clientX, id: event.pointerId, dragging: false };
  mark.setPointerCapture(event.pointerId);
});
$('marks').addEventListener('pointermove', (event) => {
  if (markPress === null || event.pointerId !== markPress.id) return;
  if (!markPress.dragging && Math.abs(event.clientX - markPress.x) < DRAG_PX) return;
  markPress.dragging = true;
  state.dragging = true;
  seekToPoint(event.clientX);
});
$('marks').addEventListener('pointerup', (event) => {
  if (markPress === null || event.pointerId !== markPress.id) return;
  const press = markPress;
  markPress = null;
  if (press.dragging) {
    state.dragging = false;
    seekToPoint(event.clientX);
    return;
  }
  const s = scenes[press.index];
  seek.value = String(Math.round(s.pictureNs / 1e6));
  command(ACTION.seek_to, s.pictureNs);
});
$('marks').addEventListener('pointercancel', () => {
  markPress = null;
  state.dragging = false;
});
