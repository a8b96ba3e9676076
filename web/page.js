// SPDX-License-Identifier: MIT
// The page around the show: loads the program (lumapraxis.js and its
// WebAssembly), gives it the canvas, the clock and the keys
// (Module.lumapraxisHost, called by src/hosts/web/web_host.cpp), and is the
// player's control bar: play/pause, the seek bar with the scenes, frame
// steps, screenshots, links to a moment, fullscreen and whole-number scale.
//
// Address parameters:
//   ?start-time=SECONDS  calendar seconds at power-on (as the recorder's
//                        --start-time), so a run replays exactly; without
//                        it the page puts the session's start time there
//   #t=SCENE+SECONDS     opens at that moment (or #t=SECONDS from power-on)
//   #t=A,B               opens at moment A and loops from A to B
//   #...&speed=F         plays at F times the show's pace (1/16 to 4; in the
//                        fragment beside t=, as #t=geography+5&speed=0.25)
//   ?without=NAME        plays as if data file NAME were missing (any case)
//   ?fail-allocation=N   makes the show's allocation number N (from 0) fail,
//                        to see its out-of-memory paths and key wait
//
// For tests and measurements, window.lumapraxis tells what the page shows:
// timeNs() the player's position, scanout() the number of the scanout whose
// picture is on the canvas (null before the first), and the state below.
(function () {
  'use strict';

  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  // The pictures are drawn on the canvas's offscreen side where the browser
  // has one: its frames then go to the display without the page's own
  // rendering steps (style, layout, paint and commit of the whole page)
  // at every picture.
  const surface = typeof canvas.transferControlToOffscreen === 'function'
    ? canvas.transferControlToOffscreen() : canvas;
  const context = surface.getContext('2d', { alpha: false });
  const osdCanvas = $('osd');
  const osdContext = osdCanvas.getContext('2d');
  const notice = $('notice');
  const noticeText = $('notice-text');
  const again = $('again');
  const bar = $('bar');
  const seek = $('seek');

  // player::Action, as src/hosts/player/keys.h numbers it.
  const ACTION = {
    toggle_pause: 1, seek_to: 3, previous_scene: 4, next_scene: 5, step_back: 6,
    step_forward: 7, restart: 8, screenshot: 10, fullscreen: 11, leave_fullscreen: 12,
    integer_scale: 13, seek_by: 2, point_swatch: 19, pointer_away: 20, speed_set: 23,
    set_loop: 26,
  };
  // What the page does itself with a key (not the player's).
  const PAGE_KEYS = { g: 'scenes', G: 'scenes' };
  const PLAY_ICON = 'M7 4v16l13-8z';
  const PAUSE_ICON = 'M6 4h4v16H6zM14 4h4v16h-4z';
  const STORE_FLASH = 'lumapraxis.flash-notice-seen';
  const STORE_SCALE = 'lumapraxis.integer-scale';

  const state = {
    timeNs: 0,
    shownNs: -1,
    scanout: null,
    pictures: 0,
    firstPictureMs: null, // since the page began loading
    timelineMs: null,
    waitingForKey: false,
    paused: false,
    scene: -1,
    ended: false,
    status: null,
    failed: false,
    message: '',
    problems: [],
    started: false,
    presentedMs: null, // performance.now() of the last picture or state from the player
    timelineKnown: false,
  };
  // The seek bar's thumbnails from the timeline worker: one a second of the
  // show and one at each scene's first picture, each THUMB_W x THUMB_H RGBA.
  const THUMB_W = 80;
  const THUMB_H = 50;
  const LIST_THUMB_NS = 3e9; // the scene list's picture: this far into the scene
  const thumbs = { times: [], pixels: null, scenePixels: [] };
  const scenes = []; // { name, ns }
  let totalNs = 0;
  let startTime = null;
  let timeline = null; // the timeline from the worker
  let hostWaiting = false; // the program waits for the start (its player exists)
  let handedOver = false; // the player has the timeline

  function exported(name) {
    return window.Module && typeof Module['_' + name] === 'function' ? Module['_' + name] : null;
  }
  function positionNs() {
    const f = exported('lp_web_position');
    return f && state.started ? f() : state.timeNs;
  }

  window.lumapraxis = {
    timeNs: positionNs,
    scanout: () => state.scanout,
    pictures: () => state.pictures,
    firstPictureMs: () => state.firstPictureMs,
    timelineMs: () => state.timelineMs,
    waitingForKey: () => state.waitingForKey,
    paused: () => state.paused,
    scene: () => (state.scene >= 0 ? scenes[state.scene].name : 'start'),
    scenes: () => scenes.map((s) => ({ ...s })),
    ended: () => state.ended,
    status: () => state.status,
    failed: () => state.failed,
    message: () => state.message,
    problems: () => [...state.problems],
    presentedMs: () => state.presentedMs,
    seekTo: (ns) => command(ACTION.seek_to, ns),
    speed: () => loop.speed,
    loop: () => (loop.points === 2 ? [loop.a, loop.b] : null),
    swatchText: () => $('swatch').textContent,
    swatchAt: (clientX, clientY) => swatchAt({ clientX, clientY }),
    totalNs: () => totalNs,
    timelineKnown: () => state.timelineKnown,
    // The canvas's 320x200 RGBA pixels as drawn (its offscreen side has no
    // context the page's element could hand out).
    screenPixels: () => context.getImageData(0, 0, 320, 200).data,
    // The thumbnails' memory in bytes and their number.
    thumbnails: () => ({ count: thumbs.times.length,
                         bytes: (thumbs.pixels ? thumbs.pixels.byteLength : 0) +
                                thumbs.scenePixels.length * THUMB_W * THUMB_H * 4 }),
  };

  function say(text, offerAgain) {
    state.message = text;
    noticeText.textContent = text;
    again.hidden = !offerAgain;
    notice.hidden = false;
  }

  // Only the first failure is told: later ones follow from it.
  function fail(text) {
    if (state.failed) return;
    state.failed = true;
    $('loading').hidden = true;
    notice.classList.add('error');
    say(text, true);
  }

  // Something the page could not do as asked; the show plays on.
  function problem(text) {
    state.problems.push(text);
    console.warn(text);
    $('problems-text').textContent = state.problems.join(' ');
    $('problems').hidden = false;
  }
  $('problems-close').addEventListener('click', () => { $('problems').hidden = true; });

  again.addEventListener('click', (event) => {
    event.stopPropagation();
    location.reload();
  });

  // --- the player's commands and keys ---

  function command(action, amountNs, untilNs) {
    const f = exported('lp_web_command');
    if (f && state.started) {
      // What the pointer does (over the palette, leaving the page) moves nothing.
      const moves = action !== ACTION.toggle_pause && action !== ACTION.point_swatch &&
        action !== ACTION.pointer_away;
      if (moves) followAddress = true;
      f(action, amountNs || 0, untilNs || 0);
    }
  }

  // Keys the player knows (the browser would scroll or act on some).
  const PLAYER_KEYS = new Set([' ', 'p', 'P', 'ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown',
    'PageUp', 'PageDown', ',', '.', 'Home', 's', 'S', 'f', 'F', 'o', 'O', 'i', 'I', 'Escape',
    '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'End', '?', 'F1', 'c', 'C',
    'MediaPlayPause', 'MediaTrackNext', 'MediaTrackPrevious', '[', ']', '{', '}', 'Backspace',
    'l', 'L']);
  const SEEKING_KEYS = new Set(['ArrowLeft', 'ArrowRight', 'ArrowUp', 'ArrowDown', 'PageUp',
    'PageDown', ',', '.', 'Home', '0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'End',
    'MediaTrackNext', 'MediaTrackPrevious']);
  // Keys that alone put nothing into the PC's keyboard buffer, and the
  // browser's own fullscreen key.
  const NOT_KEYS = new Set([
    'Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Super', 'Hyper', 'Fn', 'FnLock',
    'CapsLock', 'NumLock', 'ScrollLock', 'Symbol', 'SymbolLock', 'F11',
  ]);

  // A key for the player; returns the page's own action, if any. (Called
  // directly: emscripten's ccall returns a promise while the program sleeps.)
  // `event` gives the modifiers and whether the key repeats (held down).
  function key(name, event) {
    const f = exported('lp_web_key');
    if (!state.started || f === null) return 0;
    if (SEEKING_KEYS.has(name)) followAddress = true;
    const buffer = Module._lp_web_key_name();
    Module.stringToUTF8(name, buffer, 32);
    const mods = event ? (event.altKey ? 1 : 0) | (event.shiftKey ? 2 : 0) |
      (event.ctrlKey || event.metaKey ? 4 : 0) | (event.repeat ? 8 : 0) : 0;
    return f(buffer, mods);
  }

  function hostAction(action) {
    if (action === ACTION.screenshot) screenshot();
    else if (action === ACTION.fullscreen) toggleFullscreen();
    else if (action === ACTION.leave_fullscreen && document.fullscreenElement) document.exitFullscreen();
    else if (action === ACTION.integer_scale) setIntegerScale(!integerScale);
  }

  document.addEventListener('keydown', (event) => {
    if (NOT_KEYS.has(event.key) || event.ctrlKey || event.metaKey) return;
    // Keys with Alt are the browser's (Alt+Left is Back), but for Alt+Enter.
    if (event.altKey && event.key !== 'Enter') return;
    const onButton = event.target instanceof HTMLButtonElement;
    if (onButton && (event.key === ' ' || event.key === 'Enter')) return; // the button's own
    if (event.key === 'Tab') { showBar(); return; }
    if (!$('flash').hidden) return;
    if (PAGE_KEYS[event.key] === 'scenes') {
      toggleSceneList();
      return;
    }
    if (event.key === 'Escape' && !$('scene-list').hidden) {
      toggleSceneList(false);
      return;
    }
    if (PLAYER_KEYS.has(event.key)) event.preventDefault();
    // A key held down: the player repeats seeks and steps, nothing else.
    if (event.repeat) { key(event.key, event); return; }
    // `o` keeps the time shown: the display's lines and this bar; paused, it hides them.
    if (event.key === 'o' || event.key === 'O') {
      if (state.paused) setClean(!clean);
      else barPinned = !barPinned;
    }
    showBar();
    if (event.key === 'c' || event.key === 'C') pointAt(null);
    hostAction(key(event.key, event));
  });
  // A click on the picture ends a key wait like a key, else pauses or plays.
  // A tap (touch) first shows the controls, as touch players do; a tap
  // while they show pauses or plays.
  let pointerType = 'mouse';
  let barAwayAtDown = false; // (a touch's mouse events come before its click)
  document.addEventListener('pointerdown', (event) => {
    pointerType = event.pointerType;
    barAwayAtDown = bar.classList.contains('away');
  }, true);
  $('stage').addEventListener('click', (event) => {
    if (state.waitingForKey || (state.ended && state.status !== 0)) {
      key('Unidentified', null);
    } else if (pointerType === 'touch' && barAwayAtDown) {
      showBar();
    } else if (swatchAt(event) < 0) {
      command(ACTION.toggle_pause);
      if (pointerType === 'touch') showBar();
    }
  });
  document.addEventListener('click', (event) => {
    if (state.waitingForKey && !bar.contains(event.target) && !$('stage').contains(event.target)) {
      key('Unidentified', null);
    }
  });

  // --- the control bar ---

  $('play').addEventListener('click', () => command(ACTION.toggle_pause));
  $('prev').addEventListener('click', () => command(ACTION.previous_scene));
  $('next').addEventListener('click', () => command(ACTION.next_scene));
  $('step').addEventListener('click', () => command(ACTION.step_forward));
  $('step-back').addEventListener('click', () => command(ACTION.step_back));
  $('shot').addEventListener('click', screenshot);
  $('link').addEventListener('click', copyLink);
  $('scale').addEventListener('click', () => setIntegerScale(!integerScale));
  $('fullscreen').addEventListener('click', toggleFullscreen);
  // Held at the end, play starts again from power-on (Home would stay paused).
  $('replay').addEventListener('click', () => command(ACTION.toggle_pause));
  $('scenes').addEventListener('click', () => toggleSceneList());
  $('more').addEventListener('click', () => {
    const open = $('more').getAttribute('aria-expanded') !== 'true';
    $('more').setAttribute('aria-expanded', String(open));
    $('extra').classList.toggle('open', open);
  });
  // Dragging seeks as it goes, so the pictures follow the thumb (a seek
  // replaces the one before it in the player); the release seeks once more.
  let dragging = false;
  let seekSent = -1;
  seek.addEventListener('input', () => {
    dragging = true;
    showTime(Number(seek.value) * 1e6);
    seekSent = Number(seek.value);
    command(ACTION.seek_to, seekSent * 1e6);
  });
  seek.addEventListener('change', () => {
    dragging = false;
    if (Number(seek.value) !== seekSent) command(ACTION.seek_to, Number(seek.value) * 1e6);
    seekSent = -1;
  });

  let hideTimer = null;
  let barPinned = false;
  function showBar() {
    if (clean) return;
    bar.classList.remove('away');
    document.body.classList.remove('no-cursor');
    clearTimeout(hideTimer);
    hideTimer = setTimeout(hideBar, 2500);
  }
  function hideBar() {
    // A control focused from the keyboard keeps the bar; one clicked does not.
    if ((state.paused && !clean) || barPinned || bar.querySelector(':focus-visible') !== null ||
        bar.matches(':hover') || !$('scene-list').hidden || $('extra').classList.contains('open')) return;
    bar.classList.add('away');
    document.body.classList.add('no-cursor');
  }
  // The mouse moving shows the bar; a touch's compatibility mouse events do not.
  document.addEventListener('pointermove', (event) => {
    if (event.pointerType === 'mouse') showBar();
  });
  bar.addEventListener('focusin', showBar);

  // m:ss.t, or m:ss with `whole` (the tenths cut off, not rounded).
  function clock(ns, whole = false) {
    const tenths = Math.floor(Math.max(ns, 0) / 1e8);
    const m = Math.floor(tenths / 600);
    const s = ((tenths % 600) / 10).toFixed(1).padStart(4, '0');
    return whole ? `${m}:${s.slice(0, 2)}` : `${m}:${s}`;
  }
  function sceneAt(ns) {
    let found = -1;
    scenes.forEach((s, i) => { if (s.ns <= ns) found = i; });
    return found;
  }
  let timeShown = '';
  // While playing the bar counts whole seconds, as players do, and
  // changes once a second: each change of it costs the browser a layout and
  // a repaint of the bar over the picture (at tenths that was a fifth of
  // the page's CPU). Paused, dragging or stepping, it names the tenth.
  function showTime(ns) {
    const whole = state.started && !state.paused && !dragging;
    const speed = loop.speed !== 1 ? `  ${loop.speed}x` : '';
    const time = (state.timelineKnown ? `${clock(ns, whole)} / ${clock(totalNs, whole)}`
      : clock(ns, whole)) + speed;
    if (time === timeShown) return;
    timeShown = time;
    $('time').textContent = time;
    const i = sceneAt(ns);
    const name = i >= 0 ? scenes[i].name : '';
    if ($('scene-name').textContent !== name) $('scene-name').textContent = name;
    if (!dragging) seek.value = String(Math.round(ns / 1e6));
    seek.setAttribute('aria-valuetext', `${i >= 0 ? scenes[i].name + ', ' : ''}${clock(ns, whole)}`);
  }
  setInterval(() => {
    if (state.started && !state.paused && !document.hidden && !bar.classList.contains('away')) {
      showTime(positionNs());
    }
  }, 250);

  // --- studying the show: a clean paused picture, the palette panel, media controls ---

  // Paused, `o` or the pointer leaving the page hides the bar and the
  // display's time, so the picture is seen clean.
  let clean = false;
  function setClean(on) {
    clean = on;
    if (on) {
      clearTimeout(hideTimer);
      bar.classList.add('away');
    } else {
      showBar();
    }
  }
  // The pointer leaving hides them until it comes back or a key is pressed.
  document.documentElement.addEventListener('mouseleave', () => {
    command(ACTION.pointer_away, 1);
    if (!state.paused || barPinned || clean) return;
    clearTimeout(hideTimer);
    bar.classList.add('away');
  });
  document.documentElement.addEventListener('mouseenter', () => command(ACTION.pointer_away, 0));

  // The palette entry whose swatch lies under the pointer (the display's
  // layer covers the stage at its own size in pixels), or -1.
  function swatchAt(event) {
    const f = exported('lp_web_swatch_at');
    if (f === null || !state.started || osdCanvas.hidden || event === null) return -1;
    const r = $('stage').getBoundingClientRect();
    if (r.width <= 0 || r.height <= 0) return -1;
    return f(Math.floor((event.clientX - r.left) * osdCanvas.width / r.width),
             Math.floor((event.clientY - r.top) * osdCanvas.height / r.height));
  }
  // Pointing at a swatch (or clicking it) names the entry on the display
  // and in the swatch line above the picture; null (the panel switched)
  // names none.
  let pointed = -1;
  function pointAt(event) {
    const entry = swatchAt(event);
    if (entry === pointed) return;
    pointed = entry;
    command(ACTION.point_swatch, entry);
    const f = exported('lp_web_swatch_name');
    const name = entry >= 0 && f ? Module.UTF8ToString(f(entry)) : '';
    $('swatch').textContent = name;
    $('swatch').hidden = name === '';
  }
  $('stage').addEventListener('mousemove', pointAt);
  $('stage').addEventListener('click', pointAt);

  // The system's media controls: play, pause, seeks and the scenes as tracks.
  if ('mediaSession' in navigator) {
    const session = navigator.mediaSession;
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

  // --- the seek bar's preview and the scene list ---

  // The time under a point of the track: the range's thumb travels its
  // width less the thumb's own (the marks sit on the same inset).
  function trackNs(clientX) {
    const box = $('marks').getBoundingClientRect();
    const f = Math.min(1, Math.max(0, (clientX - box.left) / Math.max(box.width, 1)));
    return f * totalNs;
  }
  // Draws the thumbnail nearest `ns` (or scene `index`'s first picture).
  function drawThumb(target, ns, index) {
    const g = target.getContext('2d');
    let pixels = null;
    if (index !== undefined && thumbs.scenePixels[index]) {
      pixels = thumbs.scenePixels[index];
    } else if (thumbs.times.length > 0) {
      let lo = 0;
      let hi = thumbs.times.length - 1;
      while (lo < hi) {
        const mid = (lo + hi + 1) >> 1;
        if (thumbs.times[mid] <= ns) lo = mid; else hi = mid - 1;
      }
      if (lo + 1 < thumbs.times.length && thumbs.times[lo + 1] - ns < ns - thumbs.times[lo]) ++lo;
      const n = THUMB_W * THUMB_H * 4;
      pixels = new Uint8ClampedArray(thumbs.pixels.buffer, lo * n, n);
    }
    if (pixels !== null) g.putImageData(new ImageData(pixels, THUMB_W, THUMB_H), 0, 0);
  }
  function showPreview(clientX, index) {
    if (!state.timelineKnown) return;
    const ns = index !== undefined ? scenes[index].ns : trackNs(clientX);
    const i = index !== undefined ? index : sceneAt(ns);
    drawThumb($('preview-picture'), ns, index);
    $('preview-text').textContent = `${i >= 0 ? scenes[i].name + ' ' : ''}${clock(ns)}`;
    const preview = $('preview');
    preview.hidden = false;
    const track = $('track').getBoundingClientRect();
    const half = preview.offsetWidth / 2;
    const x = Math.min(Math.max(clientX - track.left, half), track.width - half);
    preview.style.left = `${x}px`;
  }
  const track = $('track');
  track.addEventListener('pointermove', (event) => {
    const mark = event.target.closest && event.target.closest('.mark');
    showPreview(event.clientX, mark ? Number(mark.dataset.index) : undefined);
  });
  track.addEventListener('pointerleave', () => { $('preview').hidden = true; });
  track.addEventListener('pointerup', () => { if (pointerType === 'touch') $('preview').hidden = true; });
  // A scene's mark goes to the scene's first picture.
  $('marks').addEventListener('pointerdown', (event) => {
    const mark = event.target.closest('.mark');
    if (!mark) return;
    event.preventDefault();
    event.stopPropagation();
    const s = scenes[Number(mark.dataset.index)];
    seek.value = String(Math.round(s.pictureNs / 1e6));
    command(ACTION.seek_to, s.pictureNs);
  });

  function fillSceneList() {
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
      const next = i + 1 < scenes.length ? scenes[i + 1].ns : totalNs;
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
  // Opens or closes the list of scenes (the bar's button, `g`).
  function toggleSceneList(open) {
    const list = $('scene-list');
    const opening = open === undefined ? list.hidden : open;
    if (opening && !state.timelineKnown) return;
    list.hidden = !opening;
    $('scenes').setAttribute('aria-expanded', String(opening));
    if (opening) {
      $('preview').hidden = true;
      showBar();
      const here = Math.max(0, sceneAt(positionNs()));
      const item = list.querySelectorAll('.scene-item')[here];
      if (item) item.focus();
    }
  }
  $('scene-list-close').addEventListener('click', () => toggleSceneList(false));

  // --- links to a moment ---

  let followAddress = false;
  // A moment as every program writes it (scene+seconds, the shortest
  // decimal showing the same picture), by the player's own rule.
  function momentName(ns) {
    return Module.UTF8ToString(Module._lp_web_moment_name(ns));
  }
  // A moment typed into the address while the page is open: go there.
  window.addEventListener('hashchange', () => {
    if (!state.started) return;
    const speed = parseSpeed(location.hash);
    if (speed !== null && speed !== loop.speed) command(ACTION.speed_set, Math.round(speed * 1e9));
    const found = /(?:^#|&)t=([^&]*)/.exec(location.hash);
    if (found === null) return;
    const span = parseSpan(decodeURIComponent(found[1]));
    if (span === null) return;
    if (span.length === 2) command(ACTION.set_loop, span[0], span[1]);
    command(ACTION.seek_to, span[0]);
  });
  function setAddress(ns) {
    addressSetMs = performance.now();
    const url = new URL(location.href);
    url.hash = loop.points === 2 ? `t=${momentName(loop.a)},${momentName(loop.b)}`
      : `t=${momentName(ns)}`;
    if (loop.speed !== 1) url.hash += `&speed=${loop.speed}`;
    history.replaceState(null, '', url.href);
  }
  // While playing, the address follows the picture shown, so that a reload
  // or a copied address opens about where the viewer was: every five
  // seconds, since each change of the address costs the browser as much as
  // drawing several pictures, and when the page is left.
  let addressSetMs = 0;
  function followPlaying(everyMs) {
    if (!state.started || state.paused || state.waitingForKey || state.shownNs < 0 ||
        performance.now() - addressSetMs < everyMs) return;
    setAddress(positionNs());
  }
  setInterval(() => { if (!document.hidden) followPlaying(5000); }, 250);
  document.addEventListener('visibilitychange', () => { if (document.hidden) followPlaying(0); });

  // --- speed and loops ---

  // The player's speed and loop (as player::State has them).
  const loop = { speed: 1, points: 0, a: 0, b: 0, command: '' };
  let asked = { span: null, speed: null }; // from the address, given once the show starts
  // A #t= value: [A] or [A, B] with A before B, or null (said as a problem),
  // placed by the program by the window's and the recorder's rule.
  function parseSpan(text) {
    Module.stringToUTF8(text, Module._lp_web_span_text(), 256);
    const count = Module._lp_web_span();
    if (count === 0) {
      const why = Module.UTF8ToString(Module._lp_web_span_error());
      problem(`#t=${text}: ${why} (a loop as A,B).`);
      return null;
    }
    const times = [Module._lp_web_span_ns(0)];
    if (count === 2) times.push(Module._lp_web_span_ns(1));
    return times;
  }
  // The fragment's speed=F, or null when there is none or it is not a speed.
  function parseSpeed(hash) {
    const found = /(?:^#|&)speed=([^&]*)/.exec(hash);
    if (found === null) return null;
    const f = /^\d+(?:\.\d+)?$/.test(found[1]) ? Number(found[1]) : NaN;
    if (!(f >= 1 / 16 && f <= 4)) {
      problem(`speed=${found[1]}: not a speed from 0.0625 to 4 (as 0.5); left out.`);
      return null;
    }
    return f;
  }
  function speedLoop(speed, points, a, b) {
    Object.assign(loop, { speed, points, a, b });
    const f = exported('lp_web_loop_command');
    loop.command = points === 2 && f ? Module.UTF8ToString(f(a, b)) : '';
    const text = $('loop-command');
    text.textContent = loop.command === '' ? '' : `As a video: ${loop.command}`;
    text.hidden = loop.command === '';
    const marks = [$('loop-a'), $('loop-b')];
    marks.forEach((mark, i) => {
      mark.hidden = points <= i;
      mark.style.left = `${(100 * (i === 0 ? a : b)) / Math.max(totalNs, 1)}%`;
    });
    timeShown = '';
    showTime(positionNs());
    if (state.shownNs >= 0 && !state.waitingForKey) setAddress(state.shownNs);
  }
  // The show has started: the address's loop and speed take effect.
  function started() {
    if (asked.speed !== null) command(ACTION.speed_set, Math.round(asked.speed * 1e9));
    if (asked.span !== null && asked.span.length === 2) {
      command(ACTION.set_loop, asked.span[0], asked.span[1]);
    }
  }
  function copyLink() {
    if (state.shownNs >= 0) setAddress(positionNs());
    const link = location.href;
    const done = () => toast('Link copied');
    if (navigator.clipboard && navigator.clipboard.writeText) {
      navigator.clipboard.writeText(link).then(done, () => problemOrNote(`Link: ${link}`));
    } else {
      problemOrNote(`Link: ${link}`);
    }
  }
  // A short confirmation that goes by itself.
  let toastTimer = null;
  function toast(text) {
    $('toast').textContent = text;
    $('toast').hidden = false;
    clearTimeout(toastTimer);
    toastTimer = setTimeout(() => { $('toast').hidden = true; }, 1500);
  }
  function problemOrNote(text) {
    $('problems-text').textContent = text;
    $('problems').hidden = false;
  }

  // --- screenshots, fullscreen, whole-number scale ---

  function screenshot() {
    const f = exported('lp_web_shot_name');
    const name = f ? Module.UTF8ToString(f()) : '';
    if (name === '') return;
    // Said on the display at once: the picture's download follows.
    const saved = exported('lp_web_shot_saved');
    if (saved) saved();
    const png = surface === canvas ? new Promise((resolve) => canvas.toBlob(resolve, 'image/png'))
      : surface.convertToBlob({ type: 'image/png' });
    png.then((blob) => {
      const a = document.createElement('a');
      a.href = URL.createObjectURL(blob);
      a.download = name;
      document.body.appendChild(a);
      a.click();
      a.remove();
      setTimeout(() => URL.revokeObjectURL(a.href), 10000);
    });
  }

  function toggleFullscreen() {
    if (!document.fullscreenEnabled) return;
    if (document.fullscreenElement) document.exitFullscreen();
    else document.documentElement.requestFullscreen().catch(() => {});
  }
  if (!document.fullscreenEnabled) $('fullscreen').hidden = true;

  let integerScale = false;
  try { integerScale = localStorage.getItem(STORE_SCALE) === '1'; } catch { /* no storage */ }
  // Whole-number scale: each of the 320x200 pixels k x k square device
  // pixels, the largest k that fits (as in the window); else the largest
  // 4:3 rectangle. The display's layer then matches the stage's device
  // pixels, so its font is drawn at a whole multiple and never scaled.
  function layout() {
    const stage = $('stage');
    document.body.classList.toggle('integer', integerScale);
    $('scale').setAttribute('aria-pressed', String(integerScale));
    const dpr = window.devicePixelRatio || 1;
    if (!integerScale) {
      stage.style.width = '';
      stage.style.height = '';
    } else {
      const k = Math.max(1, Math.floor(Math.min(innerWidth * dpr / 320, innerHeight * dpr / 200)));
      stage.style.width = `${(320 * k) / dpr}px`;
      stage.style.height = `${(200 * k) / dpr}px`;
    }
    sizeOsd();
  }
  // The display's layer: a pixel of it n x n device pixels, n the whole
  // part of the device pixel ratio, or more when the layer would exceed the
  // host's 960x720; so its font is never blurred nor shrunk below 8 px.
  let osdSized = false;
  function sizeOsd() {
    const dpr = window.devicePixelRatio || 1;
    const box = $('stage').getBoundingClientRect();
    const n = Math.max(1, Math.floor(dpr), Math.ceil(Math.max(box.width * dpr / 960, box.height * dpr / 720)));
    const w = Math.max(1, Math.floor(box.width * dpr / n));
    const h = Math.max(1, Math.floor(box.height * dpr / n));
    if (w !== osdCanvas.width || h !== osdCanvas.height || !osdSized) {
      osdCanvas.width = w;
      osdCanvas.height = h;
      const f = exported('lp_web_osd_size');
      osdSized = f !== null && hostWaiting;
      if (osdSized) f(w, h);
    }
    osdCanvas.style.width = `${(w * n) / dpr}px`;
    osdCanvas.style.height = `${(h * n) / dpr}px`;
  }
  function setIntegerScale(on) {
    integerScale = on;
    try { localStorage.setItem(STORE_SCALE, on ? '1' : '0'); } catch { /* no storage */ }
    layout();
  }
  window.addEventListener('resize', layout);
  layout();

  // --- the clock: the page's time, standing still while the page is hidden,
  // so the show waits for the viewer rather than racing on unseen; and
  // jumping over the waits before the show's first picture ---

  let hiddenMs = 0;
  let hiddenSince = document.hidden ? performance.now() : null;
  document.addEventListener('visibilitychange', () => {
    const now = performance.now();
    if (document.hidden) {
      if (hiddenSince === null) hiddenSince = now;
    } else if (hiddenSince !== null) {
      hiddenMs += now - hiddenSince;
      hiddenSince = null;
    }
  });
  // Nothing is on the canvas before the show's first picture (the machine's
  // first retrace, 14 ms after power-on), so the show's clock starts at it:
  // the program's waits before it are not waited out, the clock moves on by
  // them at once. At most this much: a run that shows no picture for
  // longer keeps its pace.
  const LEAD_SKIPPED_MS = 100;
  let skippedMs = 0;
  function clockMs() {
    const now = performance.now();
    return now - hiddenMs - (hiddenSince === null ? 0 : now - hiddenSince) + skippedMs;
  }

  // The program's sleeps: until a timer (ms < 0: none) or wake(), which the
  // program calls when the page gave it a key or a command.
  let wakeSleep = null;
  function sleep(ms) {
    if (ms >= 0 && state.firstPictureMs === null && skippedMs + ms <= LEAD_SKIPPED_MS) {
      skippedMs += ms;
      return Promise.resolve();
    }
    if (deferredStart !== null) setTimeout(startDeferred, 0);
    return new Promise((resolve) => {
      const timer = ms >= 0 ? setTimeout(done, ms) : null;
      function done() {
        if (timer !== null) clearTimeout(timer);
        wakeSleep = null;
        resolve();
      }
      wakeSleep = done;
    });
  }
  function wake() {
    if (wakeSleep !== null) wakeSleep();
  }

  // --- the host's side ---

  // The show's standard output, a line at a time, on the console.
  let partialLine = '';
  function text(bytes) {
    const lines = (partialLine + bytes).split('\n');
    partialLine = lines.pop();
    for (const line of lines) console.log(line);
  }
  function flushText() {
    if (partialLine !== '') console.log(partialLine);
    partialLine = '';
  }

  // Each picture is drawn as it comes: the canvas's frames reach the
  // display at its refresh by themselves, showing the newest picture. The
  // host keeps the picture in RGBA (at `rgba` in the program's memory,
  // which never grows) and names the rectangle that changed; the canvas
  // keeps what was drawn, so only that rectangle is put on it, and all of
  // it after the browser lost the canvas's pixels.
  let pictureData = null;
  surface.addEventListener('contextrestored', () => {
    if (pictureData !== null) context.putImageData(pictureData, 0, 0);
  });
  function picture(scanout, rgba, x, y, w, h) {
    if (pictureData === null) {
      pictureData = new ImageData(new Uint8ClampedArray(Module.HEAPU8.buffer, rgba, 320 * 200 * 4), 320, 200);
    }
    if (w > 0) context.putImageData(pictureData, 0, 0, x, y, w, h);
    state.pictures += 1;
    state.scanout = scanout;
    if (state.firstPictureMs === null) {
      state.firstPictureMs = performance.now();
      $('loading').hidden = true;
    }
  }

  // The on-screen display's layer is taken away while empty, so the browser
  // does not compose a clear 960x720 picture over every frame.
  // Only the rectangle (x, y, dw, dh) of it changed.
  function osd(rgba, w, h, x, y, dw, dh) {
    osdCanvas.hidden = rgba === null;
    if (rgba !== null) osdContext.putImageData(new ImageData(rgba, w, h), 0, 0, x, y, dw, dh);
  }

  let stateShown = false;
  let failedEndShown = false;
  function setState(position, shown, scene, paused, keyWait, ended, status) {
    state.presentedMs = performance.now();
    const wasPaused = state.paused;
    state.timeNs = position;
    state.shownNs = shown;
    state.paused = paused;
    state.ended = ended;
    state.status = ended ? status : null;
    if (scene !== state.scene) {
      state.scene = scene;
      canvas.setAttribute('aria-label', `The show: ${scene >= 0 ? scenes[scene].name : 'start'}`);
    }
    if (keyWait !== state.waitingForKey) {
      state.waitingForKey = keyWait;
      if (keyWait) {
        flushText();
        say('Press a key or click to go on.', false);
      } else if (!state.failed) {
        notice.hidden = true;
      }
    }
    // The page's elements change only when what they say does: this runs
    // with every picture.
    if (!paused && clean) setClean(false);
    if (paused !== wasPaused || !stateShown) {
      $('play-icon').setAttribute('d', paused ? PLAY_ICON : PAUSE_ICON);
      $('play').setAttribute('aria-label', paused ? 'Play' : 'Pause');
      $('play').title = paused ? 'Play (Space)' : 'Pause (Space)';
      if ('mediaSession' in navigator) navigator.mediaSession.playbackState = paused ? 'paused' : 'playing';
      showBar();
    }
    stateShown = true;
    const endedBar = !(ended && status === 0);
    if ($('ended').hidden !== endedBar) $('ended').hidden = endedBar;
    if (ended && status !== 0 && !failedEndShown) {
      failedEndShown = true;
      flushText();
      say(`The show has ended (exit status ${status}).`, true);
    }
    // During a key wait and a failed ending's hold the player's keys are
    // off, and the display's message runs along the bottom: no bar.
    const barOff = keyWait || (ended && status !== 0);
    if (bar.hidden !== barOff) bar.hidden = barOff;
    if (paused || !bar.classList.contains('away')) showTime(position);
    // The position names the picture shown (a scene's start: its first picture).
    if ((paused || followAddress) && shown >= 0 && !keyWait) {
      setAddress(position);
      followAddress = false;
    }
  }

  // The timeline is known (from the worker): the seek bar's scenes,
  // marks, total and thumbnails, and the start time in the address; the
  // player gets it too.
  function ready(made) {
    // Each scene with the time of its first picture, where its mark goes.
    made.scenes.forEach((s, i) => scenes.push({ ...s, pictureNs: made.sceneTimes[i] ?? s.ns }));
    thumbs.times = made.thumbTimes;
    thumbs.pixels = made.thumbPixels;
    thumbs.scenePixels = made.scenePixels;
    const total = made.total;
    totalNs = total;
    timeline = made;
    state.timelineMs = made.ms;
    state.timelineKnown = true;
    handOverTimeline();
    seek.max = String(Math.round(total / 1e6));
    seek.disabled = false;
    fillSceneList();
    const marks = $('marks');
    for (const s of scenes) {
      const mark = document.createElement('span');
      mark.className = 'mark';
      mark.style.left = `${(100 * s.ns) / Math.max(total, 1)}%`;
      mark.dataset.name = s.name;
      mark.dataset.index = String(scenes.indexOf(s));
      marks.appendChild(mark);
    }
    timeShown = '';
    showTime(state.started ? positionNs() : 0);
    if (timelineWaiter !== null) timelineWaiter();
  }

  // The player gets the timeline once both are there (the worker may be
  // quicker than the program's start).
  function handOverTimeline() {
    if (timeline === null || !hostWaiting || handedOver) return;
    handedOver = true;
    const buffer = Module._lp_web_key_name();
    for (const s of timeline.scenes) {
      Module.stringToUTF8(s.name, buffer, 32);
      Module._lp_web_timeline_scene(buffer, s.ns);
    }
    Module._lp_web_timeline(timeline.total, timeline.anyScanout ? 1 : 0, timeline.firstScanout,
                            timeline.firstScanoutNs, timeline.status);
  }

  // The deep link's moment (-1: from the start), asked once the show may start.
  function startAt() {
    asked.speed = parseSpeed(location.hash);
    // Read by hand: a '+' in the moment is a plus, not a space.
    const found = /(?:^#|&)t=([^&]*)/.exec(location.hash);
    if (found === null) return -1;
    asked.span = parseSpan(decodeURIComponent(found[1]));
    return asked.span === null ? -1 : asked.span[0];
  }
  // A link to a scene's moment needs the scenes: the show waits for them.
  let timelineWaiter = null;
  function waitForTimeline() {
    const found = /(?:^#|&)t=([^&]*)/.exec(location.hash);
    if (found === null || /^\d+(?:\.\d+)?$/.test(decodeURIComponent(found[1])) ||
        state.timelineKnown || timelineFailed) return Promise.resolve();
    return new Promise((resolve) => { timelineWaiter = () => { timelineWaiter = null; resolve(); }; });
  }

  // Shown once before the show first plays: it flashes. Nothing of the
  // player stands behind it (no loading line, no bar).
  function waitStart() {
    hostWaiting = true;
    handOverTimeline();
    sizeOsd();
    let seen = false;
    try { seen = localStorage.getItem(STORE_FLASH) === '1'; } catch { /* no storage */ }
    const begin = () => { state.started = true; bar.hidden = false; showBar(); };
    if (seen) {
      const waiting = waitForTimeline();
      if (timelineWaiter !== null) startDeferred();
      return waiting.then(begin);
    }
    // The worker runs while the notice is read.
    startDeferred();
    const dialog = $('flash');
    $('loading').hidden = true;
    dialog.hidden = false;
    $('flash-ok').focus();
    return new Promise((resolve) => {
      $('flash-ok').addEventListener('click', (event) => {
        event.stopPropagation();
        try { localStorage.setItem(STORE_FLASH, '1'); } catch { /* no storage */ }
        dialog.hidden = true;
        waitForTimeline().then(() => { begin(); resolve(); });
      }, { once: true });
    });
  }

  // The program has ended for good (after a failed ending's hold): the
  // display's "press any key" line no longer holds.
  function end(status) {
    flushText();
    osdCanvas.hidden = true;
    state.ended = true;
    state.status = status;
    say(status === 0 ? 'The show has ended.' : `The show has ended (exit status ${status}).`, true);
  }

  // --- loading ---

  if (typeof WebAssembly !== 'object' || typeof WebAssembly.instantiate !== 'function') {
    fail('This browser cannot run WebAssembly, which the show needs. ' +
         'Please open the page in a current browser with WebAssembly enabled.');
    return;
  }

  // The address's parameters, checked here so that a bad one is said on the page.
  const args = [];
  const params = new URLSearchParams(location.search);
  // Both instances of the program (the player, the timeline's worker) run
  // the same start time: the address's, else the computer's clock now.
  const givenStart = params.get('start-time');
  if (givenStart === null || !/^\d{1,10}$/.test(givenStart) || Number(givenStart) > 0xFFFFFFFF) {
    startTime = Math.floor(Date.now() / 1000);
    args.push('--start-time', String(startTime));
    // The address names it, so that a copied link shows the same frames.
    if (givenStart === null) {
      const url = new URL(location.href);
      url.searchParams.set('start-time', String(startTime));
      history.replaceState(null, '', url.href);
    }
  } else {
    startTime = Number(givenStart);
  }
  for (const [name, value] of params) {
    if (name === 'start-time' || name === 'fail-allocation') {
      if (/^\d{1,10}$/.test(value) && Number(value) <= 0xFFFFFFFF) {
        args.push(`--${name}`, value);
      } else {
        problem(`${name}=${value}: not a whole number of ${name === 'start-time' ? 'seconds' : 'allocations'}; left out.`);
      }
    } else if (name === 'without') {
      if (/^[^./][^/]*$/.test(value)) args.push('--without', value);
      else problem(`without=${value}: not a data file's name; left out.`);
    } else {
      problem(`${name}: not a parameter of this page (start-time, without, fail-allocation); left out.`);
    }
  }

  window.addEventListener('error', (event) => {
    fail(`The show stopped with an error: ${event.message || 'unknown error'}`);
  });
  window.addEventListener('unhandledrejection', (event) => {
    fail(`The show stopped with an error: ${event.reason}`);
  });

  // Opened from the disk: nothing on this page can help, so no Play again.
  function fileFailure() {
    if (state.failed) return;
    state.failed = true;
    $('loading').hidden = true;
    notice.classList.add('error');
    say('Browsers do not let a page opened from the disk (file://) load its WebAssembly. ' +
        'Open the page from a web server instead: any static web server serving this folder will do.', false);
  }

  // The timeline: a worker runs its own instance of the program (the same
  // compiled module, the same arguments) at full speed, while this one
  // plays; `then` runs once it is done (or lost).
  let timelineFailed = false;
  function startTimeline(module, then) {
    const lost = (why) => {
      if (timelineFailed || state.timelineKnown) return;
      timelineFailed = true;
      problem(`The seek bar's scenes could not be found (${why}); the show plays without them.`);
      if (timelineWaiter !== null) timelineWaiter();
      then();
    };
    let worker;
    try {
      worker = new Worker('timeline.js');
    } catch (error) {
      lost(error.message || String(error));
      return;
    }
    worker.onmessage = (event) => {
      worker.terminate();
      ready(event.data);
      then();
    };
    worker.onerror = (event) => { lost(event.message || 'the worker failed'); worker.terminate(); };
    worker.postMessage({ module, args: [...args, '--timeline'] });
  }

  // Kept for playing offline after the first visit (not from the disk).
  function keepForOffline() {
    if ('serviceWorker' in navigator && location.protocol !== 'file:') {
      navigator.serviceWorker.register('sw.js').catch(() => {});
    }
  }

  // What the first picture does not wait for: the timeline's worker starts
  // when the program first waits: after its first picture, or before it for
  // the flashing-light notice, a link's scene or a key; the service worker,
  // which fetches all the page's files again, once the timeline is done.
  // (Set once the program is compiled.)
  let deferredStart = null;
  function startDeferred() {
    if (deferredStart === null) return;
    const start = deferredStart;
    deferredStart = null;
    start();
  }

  const LOAD_FAILED = 'Check the connection and that all files of the page are on the server, then reload.';

  // Fetches and compiles the program's WebAssembly, compiling while it
  // downloads when the server labels it application/wasm.
  function instantiateWasm(imports, receive) {
    fetch('lumapraxis.wasm', { credentials: 'same-origin' })
      .then((response) => {
        if (!response.ok) throw new Error(`HTTP status ${response.status}`);
        const type = response.headers.get('Content-Type') || '';
        if (typeof WebAssembly.instantiateStreaming === 'function' &&
            type.startsWith('application/wasm')) {
          return WebAssembly.instantiateStreaming(response, imports);
        }
        return response.arrayBuffer().then((bytes) => WebAssembly.instantiate(bytes, imports));
      })
      .then((result) => {
        deferredStart = () => {
          startTimeline(result.module, keepForOffline);
        };
        receive(result.instance);
      }, (error) => {
        if (location.protocol === 'file:') {
          fileFailure();
        } else {
          fail(`The show could not be loaded (lumapraxis.wasm: ${error.message || error}). ${LOAD_FAILED}`);
        }
      });
    return {};
  }

  window.Module = {
    arguments: args,
    instantiateWasm,
    lumapraxisHost: {
      clockMs, sleep, wake, picture, osd, state: setState, text, startAt, waitStart,
      problem, end, speedLoop, started,
    },
    print: (line) => console.log(line),
    printErr: (line) => console.warn(line),
    onAbort: (what) => fail(`The show stopped with an error: ${what}`),
  };

  const script = document.createElement('script');
  script.src = 'lumapraxis.js';
  script.onerror = () => fail(`The show could not be loaded (lumapraxis.js). ${LOAD_FAILED}`);
  document.body.appendChild(script);
})();
