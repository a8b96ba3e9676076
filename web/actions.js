// SPDX-License-Identifier: MIT
// The player's actions by the numbers the program knows them by
// (player::Action): what the page sends with lp_web_command and what
// lp_web_key hands back for the page to do itself. The program refuses a
// number it does not have; tests/player/page_tables_test.cpp reads this
// table (one `name: number,` a line) and fails when the two part.
export const ACTION = Object.freeze({
  none: 0,
  toggle_pause: 1,
  seek_by: 2,
  seek_to: 3,
  previous_scene: 4,
  next_scene: 5,
  step_back: 6,
  step_forward: 7,
  restart: 8,
  time_bar: 9,
  screenshot: 10,
  fullscreen: 11,
  leave_fullscreen: 12,
  integer_scale: 13,
  quit: 14,
  seek_percent: 15,
  seek_end: 16,
  help: 17,
  palette: 18,
  point_swatch: 19,
  pointer_away: 20,
  show_display: 21,
  speed_times: 22,
  speed_set: 23,
  loop_point: 24,
  loop_show: 25,
  set_loop: 26,
});
