// SPDX-License-Identifier: MIT
// The page's help (the bar's Help button, `?` or F1; Escape or a press
// outside it closes it):
// the touch gestures and controls, then the keys as the player's key table
// lists them (lp_web_key_help), in a dialog that fits the narrowest phone.
// Closed, the focus goes back to the control that opened it.
import { showBar } from './controls.js';
import { $, exported } from './shared.js';

const dialog = $('help-list');
let opener = null;

// The key list, once the program is there.
function fillKeys() {
  const list = $('help-keys');
  const f = exported('lp_web_key_help');
  if (f === null || list.childElementCount > 0) return;
  for (let i = 0; ; ++i) {
    const line = Module.UTF8ToString(f(i));
    if (line === '') break;
    const [keys, what] = line.split('\t');
    const dt = document.createElement('dt');
    dt.textContent = keys;
    const dd = document.createElement('dd');
    dd.textContent = what;
    list.append(dt, dd);
  }
}

// True while the help is open.
export function helpOpen() {
  return !dialog.hidden;
}

// Opens or closes the help.
export function toggleHelp(open) {
  const opening = open === undefined ? dialog.hidden : open;
  if (opening === !dialog.hidden) return;
  dialog.hidden = !opening;
  $('help').setAttribute('aria-expanded', String(opening));
  if (opening) {
    opener = document.activeElement;
    fillKeys();
    showBar();
    $('help-close').focus();
  } else {
    if (opener instanceof HTMLElement && opener !== document.body && opener.isConnected) opener.focus();
    opener = null;
  }
}
$('help').addEventListener('click', () => toggleHelp());
$('help-close').addEventListener('click', () => toggleHelp(false));

// A press outside the help closes it, as a key does, and does nothing
// else: the focus goes back to the control that opened the help, not to
// what was pressed, and the click it makes neither pauses nor presses a
// control. (The Help button's own click closes it.)
let pressClosed = false;
document.addEventListener('pointerdown', (event) => {
  pressClosed = helpOpen() && !dialog.contains(event.target) && !$('help').contains(event.target);
  if (pressClosed) toggleHelp(false);
}, true);
document.addEventListener('mousedown', (event) => { if (pressClosed) event.preventDefault(); }, true);
document.addEventListener('click', (event) => {
  if (!pressClosed) return;
  pressClosed = false;
  event.preventDefault();
  event.stopPropagation();
}, true);
