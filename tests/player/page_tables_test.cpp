// SPDX-License-Identifier: MIT
// What the page and the program must agree on: the page's action numbers
// (web/actions.js) against the player's Action, which the page sends as
// numbers; and the show's scene names the page reads a link by before the
// timeline is known, against the markers a run of the show announces.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>

#include "driver/demo.h"
#include "hosts/player/actions.h"
#include "player/fake_host.h"
#include "timeline/timeline.h"

namespace {

using player::Action;

// The `name: number,` lines of web/actions.js.
std::map<std::string, int> page_actions() {
  std::ifstream in(std::string(LP_SOURCE_DIR) + "/web/actions.js");
  std::stringstream text;
  text << in.rdbuf();
  const std::string js = text.str();
  std::map<std::string, int> found;
  const std::regex line(R"(^\s*([a-z_]+):\s*(\d+),\s*$)", std::regex::multiline);
  for (std::sregex_iterator i(js.begin(), js.end(), line), end; i != end; ++i) {
    found[(*i)[1].str()] = std::stoi((*i)[2].str());
  }
  return found;
}

// Both ways: every action the program takes a number for, by the name
// the action table gives it, and nothing else (but none, 0).
TEST(PageActions, ThePageNumbersEveryActionAsThePlayerDoes) {
  const std::map<std::string, int> page = page_actions();
  ASSERT_FALSE(page.empty()) << "no `name: number,` lines in web/actions.js";
  std::map<std::string, int> program = {{"none", 0}};
  for (int n = -1; n <= 256; ++n) {
    Action a = Action::none;
    if (player::action_from_number(n, a)) program[player::action_name(a)] = n;
  }
  EXPECT_EQ(page, program);
}

TEST(PageScenes, TheShowsSceneNamesAreTheMarkersOfARunInOrder) {
  const player::Settings settings = player_test::show_settings(820454400);
  const player::Timeline timeline = player::make_timeline(settings.config, player_test::show, {});
  ASSERT_EQ(timeline.scenes.size(), 8u);
  for (size_t i = 0; i < timeline.scenes.size(); ++i) {
    ASSERT_NE(demo_scene_name(i), nullptr) << i;
    EXPECT_EQ(timeline.scenes[i].name, demo_scene_name(i)) << i;
  }
  EXPECT_EQ(demo_scene_name(timeline.scenes.size()), nullptr);
}

}  // namespace
