// SPDX-License-Identifier: MIT
// What the page and the program must agree on: the page's action numbers
// (web/actions.js) against the player's Action, which the page sends as
// numbers; the show's scene names the page reads a link by before the
// timeline is known, against the markers a run of the show announces; and
// the timeline the page draws its seek bar from as it opens
// (web/show-timeline.js) against runs of the show at several start times.
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "driver/demo.h"
#include "hosts/player/actions.h"
#include "platform/machine.h"
#include "player/fake_host.h"
#include "timeline/timeline.h"

namespace {

using player::Action;

// The text of web/`name`.
std::string page_file(const std::string& name) {
  std::ifstream in(std::string(LP_SOURCE_DIR) + "/web/" + name);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The `name: number,` lines of web/actions.js.
std::map<std::string, int> page_actions() {
  const std::string js = page_file("actions.js");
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

// A scene as the page's timeline has it: its marker and its first picture.
struct PageScene {
  std::string name;
  uint64_t ns;
  uint64_t picture_ns;
  bool operator==(const PageScene& o) const {
    return name == o.name && ns == o.ns && picture_ns == o.picture_ns;
  }
};
std::ostream& operator<<(std::ostream& out, const PageScene& s) {
  return out << s.name << " " << s.ns << " " << s.picture_ns;
}

// Hears a run's scene markers and the first scanout after each, as the
// page's timeline worker takes a scene's first picture.
class FirstPictures final : public machine::Observer {
 public:
  std::vector<PageScene> scenes;
  void scene(uint64_t time_ns, const char* name) override {
    scenes.push_back({name, time_ns, 0});
    waiting_ = true;
  }
  void scanout(const machine::Scanout& s) override {
    if (!waiting_) return;
    scenes.back().picture_ns = s.time_ns;
    waiting_ = false;
  }

 private:
  bool waiting_ = false;
};

// Start times far apart, each seeding the scenes' random numbers otherwise:
// the page draws one timeline for all of them.
TEST(PageTimeline, TheShippedTimelineIsARunsAtEveryStartTime) {
  const std::string js = page_file("show-timeline.js");
  std::vector<PageScene> page;
  const std::regex line(R"(^\s*\{ name: '([a-z]+)', ns: (\d+), pictureNs: (\d+) \},\s*$)",
                        std::regex::multiline);
  for (std::sregex_iterator i(js.begin(), js.end(), line), end; i != end; ++i) {
    page.push_back({(*i)[1].str(), std::stoull((*i)[2].str()), std::stoull((*i)[3].str())});
  }
  std::smatch total;
  ASSERT_TRUE(
      std::regex_search(js, total, std::regex(R"(^\s*totalNs: (\d+),\s*$)", std::regex::multiline)))
      << "no `totalNs: N,` line in web/show-timeline.js";
  ASSERT_EQ(page.size(), 8u) << "not one `{ name: ..., ns: ..., pictureNs: ... },` line a scene";
  for (const uint32_t start_time : {0u, 820454400u, 820454401u, 1234567890u, 4294967295u}) {
    const player::Settings settings = player_test::show_settings(start_time);
    FirstPictures run;
    const player::Timeline timeline =
        player::make_timeline(settings.config, player_test::show, {}, &run);
    EXPECT_EQ(run.scenes, page) << "start time " << start_time;
    EXPECT_EQ(timeline.end_ns, std::stoull(total[1].str())) << "start time " << start_time;
    EXPECT_EQ(timeline.status, 0) << "start time " << start_time;
  }
}

}  // namespace
