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
#include <utility>

#include "driver/demo.h"
#include "hosts/player/keys.h"
#include "hosts/player/timeline.h"
#include "player/fake_host.h"

namespace {

using player::Action;

// Every action by its name in the page's table.
const std::pair<const char*, Action> kActions[] = {
    {"none", Action::none},
    {"toggle_pause", Action::toggle_pause},
    {"seek_by", Action::seek_by},
    {"seek_to", Action::seek_to},
    {"previous_scene", Action::previous_scene},
    {"next_scene", Action::next_scene},
    {"step_back", Action::step_back},
    {"step_forward", Action::step_forward},
    {"restart", Action::restart},
    {"time_bar", Action::time_bar},
    {"screenshot", Action::screenshot},
    {"fullscreen", Action::fullscreen},
    {"leave_fullscreen", Action::leave_fullscreen},
    {"integer_scale", Action::integer_scale},
    {"quit", Action::quit},
    {"seek_percent", Action::seek_percent},
    {"seek_end", Action::seek_end},
    {"help", Action::help},
    {"palette", Action::palette},
    {"point_swatch", Action::point_swatch},
    {"pointer_away", Action::pointer_away},
    {"show_display", Action::show_display},
    {"speed_times", Action::speed_times},
    {"speed_set", Action::speed_set},
    {"loop_point", Action::loop_point},
    {"loop_show", Action::loop_show},
    {"set_loop", Action::set_loop},
};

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

TEST(PageActions, ThePageNumbersEveryActionAsThePlayerDoes) {
  const std::map<std::string, int> page = page_actions();
  ASSERT_FALSE(page.empty()) << "no `name: number,` lines in web/actions.js";
  for (const auto& [name, action] : kActions) {
    const auto it = page.find(name);
    ASSERT_NE(it, page.end()) << "web/actions.js has no " << name;
    EXPECT_EQ(it->second, static_cast<int>(action)) << name;
  }
  EXPECT_EQ(page.size(), std::size(kActions))
      << "web/actions.js names an action the player has not";
}

// The numbers run from none without a gap, to set_loop: the web host
// refuses any number past it.
TEST(PageActions, TheNumbersRunWithoutAGap) {
  for (size_t i = 0; i < std::size(kActions); ++i) {
    EXPECT_EQ(static_cast<size_t>(kActions[i].second), i) << kActions[i].first;
  }
  EXPECT_EQ(kActions[std::size(kActions) - 1].second, Action::set_loop);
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
