// SPDX-License-Identifier: MIT
// The show's timeline as a whole run of it has it, in emulated nanoseconds:
// each scene's start (its marker) and first picture, and the end. It is the
// same for every start time: the calendar only seeds the scenes' random
// numbers, which no scene's length depends on (every one of the 65,536
// seeds gives this timeline). So the seek bar's marks and total are drawn
// from it as the page opens, for a run of the whole show (no data file
// left out, no allocation made to fail); the timeline's worker still makes
// its own, which the page takes, saying so on the console where the two
// differ. tests/player/page_tables_test.cpp reads this table (one scene a
// line) and fails when it and a run of the show part.
export const SHOW_TIMELINE = Object.freeze({
  scenes: Object.freeze([
    { name: 'intro', ns: 1024000, pictureNs: 14268123 },
    { name: 'chemistry', ns: 38378115865, pictureNs: 38381251241 },
    { name: 'geography', ns: 53749300865, pictureNs: 53762287984 },
    { name: 'astronomy', ns: 85070155403, pictureNs: 85080818272 },
    { name: 'math', ns: 91673972403, pictureNs: 91686959285 },
    { name: 'city', ns: 133793472403, pictureNs: 133806458788 },
    { name: 'finale', ns: 153642755271, pictureNs: 153653418073 },
    { name: 'credits', ns: 164528033271, pictureNs: 164539996027 },
  ]),
  totalNs: 189822473400,
});
