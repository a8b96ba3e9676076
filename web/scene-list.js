// SPDX-License-Identifier: MIT
// The scene list (the bar's list button, or `g`): the eight scenes with
// their start times, each with a thumbnail a few seconds into it; choosing
// one goes to its first picture.
import { ACTION } from './actions.js';
import { showBar } from './controls.js';
import { drawThumb } from './seek-bar.js';
import {
  $, clock, command, positionNs, sceneAt, scenes, show, state, THUMB_H, THUMB_W,
} from './shared.js';

const LIST_THUMB_NS = 3e9; // the list's picture: this far into the scene

// The timeline is known: the list's items.
export function fillSceneList() {
  const list = $('scene-items');
  list.textContent = '';
  scenes.forEach((s, i) => {
    const item = document.createElement('button');
    item.type = 'button';
    item.className = 'scene-item';
    const picture = document.createElement('canvas');
    picture.width = THUMB_W;
    picture.height = THUMB_H;
    picture.setAttribute('aria-hidden', 'true');
    // A few seconds in: many scenes open on black or a fade.
    const next = i + 1 < scenes.length ? scenes[i + 1].ns : show.totalNs;
    drawThumb(picture, Math.min(s.ns + LIST_THUMB_NS, (s.ns + next) / 2));
    const words = document.createElement('span');
    words.textContent = `${s.name} ${clock(s.ns)}`;
    item.append(picture, words);
    item.addEventListener('click', () => {
      toggleSceneList(false);
      command(ACTION.seek_to, s.pictureNs);
    });
    list.appendChild(item);
  });
}

// Opens or closes the list of scenes (the bar's button, `g`); closed, the
// focus goes back to the control that had it when the list opened.
let opener = null;
export function toggleSceneList(open) {
  const list = $('scene-list');
  const opening = open === undefined ? list.hidden : open;
  if (opening && !state.timelineKnown) return;
  if (opening === !list.hidden) return;
  list.hidden = !opening;
  $('scenes').setAttribute('aria-expanded', String(opening));
  if (opening) {
    opener = document.activeElement;
    $('preview').hidden = true;
    showBar();
    const here = Math.max(0, sceneAt(positionNs()));
    const item = list.querySelectorAll('.scene-item')[here];
    if (item) item.focus();
  } else {
    if (opener instanceof HTMLElement && opener !== document.body && opener.isConnected) opener.focus();
    opener = null;
  }
}
$('scene-list-close').addEventListener('click', () => toggleSceneList(false));
