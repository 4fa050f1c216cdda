// The systemd units of kestrowa-node read against the front end itself:
// each ExecStart, expanded as systemd expands it with the shipped
// /etc/default/kestrowa-node, must be a command line kestrowa-node takes,
// for the way in the unit gives it, with an ordinary caller's record.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tools/node_front_end.h"

namespace kw::tools {
namespace {

const std::filesystem::path kUnits =
    std::filesystem::path(__FILE__).parent_path().parent_path() / "packaging" / "systemd";

std::vector<std::string> Lines(const std::string& name) {
  std::ifstream in(kUnits / name);
  EXPECT_TRUE(in) << kUnits / name;
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// KEY=VALUE lines, as EnvironmentFile= reads them (no quotes used).
std::map<std::string, std::string> Defaults() {
  std::map<std::string, std::string> values;
  for (const std::string& line : Lines("kestrowa-node.default")) {
    if (line.empty() || line[0] == '#') continue;
    const size_t equals = line.find('=');
    EXPECT_NE(equals, std::string::npos) << line;
    EXPECT_EQ(line.find('"'), std::string::npos) << "quotes are kept by systemd: " << line;
    values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

std::string Setting(const std::string& unit, const std::string& key) {
  for (const std::string& line : Lines(unit)) {
    if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
  }
  return "";
}

// systemd's expansion of a command line: "${VAR}" as a word is one word,
// "$VAR" as a word is split at white space (none when empty), "%%" is "%".
std::vector<std::string> Expand(const std::string& command,
                                const std::map<std::string, std::string>& values) {
  std::vector<std::string> words;
  std::istringstream in(command);
  for (std::string word; in >> word;) {
    if (word.size() > 3 && word.rfind("${", 0) == 0 && word.find('}') != std::string::npos) {
      const size_t close = word.find('}');
      EXPECT_TRUE(values.count(word.substr(2, close - 2))) << word;
      words.push_back(values.at(word.substr(2, close - 2)) + word.substr(close + 1));
    } else if (word[0] == '$') {
      EXPECT_TRUE(values.count(word.substr(1))) << word;
      std::istringstream split(values.at(word.substr(1)));
      for (std::string part; split >> part;) words.push_back(part);
    } else {
      for (size_t at; (at = word.find("%%")) != std::string::npos;) word.erase(at, 1);
      words.push_back(word);
    }
  }
  return words;
}

NodeSettings ExecStartOf(const std::string& unit) {
  const std::vector<std::string> words = Expand(Setting(unit, "ExecStart"), Defaults());
  EXPECT_FALSE(words.empty()) << unit;
  if (words.empty()) return {};
  EXPECT_EQ(words.front(), "/usr/bin/kestrowa-node") << unit;
  const NodeArguments parsed =
      ParseNodeArguments(std::vector<std::string>(words.begin() + 1, words.end()));
  EXPECT_TRUE(parsed.settings) << unit << ": " << parsed.error;
  return parsed.settings.value_or(NodeSettings{});
}

void ExpectOrdinaryCallersRun(const NodeSettings& settings) {
  const std::map<std::string, std::string> values = Defaults();
  EXPECT_EQ(settings.doorDirectory, values.at("KESTROWA_DOOR_DIR"));
  EXPECT_EQ(settings.command,
            (std::vector<std::string>{
                values.at("KESTROWA_DOOR_DIR") + "/kestrowa", values.at("KESTROWA_DOOR_MODE"),
                values.at("KESTROWA_DOOR_USER"), "%O", values.at("KESTROWA_DOOR_SPEED"),
                values.at("KESTROWA_DOOR_NAME")}));
  // Record 0 is the BBS's own SysOp.
  EXPECT_NE(values.at("KESTROWA_DOOR_USER"), "0");
  EXPECT_EQ(values.at("KESTROWA_DOOR_NAME"), "Kari Nordmann");  // one word, spaces and all
}

TEST(NodeUnitsTest, TheListenerServiceRunsTheFrontEndOnLoopback) {
  const NodeSettings settings = ExecStartOf("kestrowa-node.service");
  EXPECT_FALSE(settings.inetd);
  ASSERT_EQ(settings.listens.size(), 1u);
  EXPECT_EQ(FormatListenAddress(settings.listens[0]), "127.0.0.1:2323");
  EXPECT_FALSE(settings.reachableBeyondLoopback);
  ExpectOrdinaryCallersRun(settings);
  EXPECT_EQ(Setting("kestrowa-node.service", "EnvironmentFile"), "/etc/default/kestrowa-node");
  EXPECT_EQ(Setting("kestrowa-node.service", "Conflicts"), "kestrowa-node.socket");
}

TEST(NodeUnitsTest, TheSocketHandsEachCallToAnInetdFrontEnd) {
  EXPECT_EQ(Setting("kestrowa-node.socket", "ListenStream"), "127.0.0.1:2323");
  EXPECT_EQ(Setting("kestrowa-node.socket", "Accept"), "yes");
  EXPECT_EQ(Setting("kestrowa-node.socket", "MaxConnectionsPerSource"),
            std::to_string(kDefaultPerAddress));
  const NodeSettings settings = ExecStartOf("kestrowa-node@.service");
  EXPECT_TRUE(settings.inetd);
  EXPECT_TRUE(settings.listens.empty());
  ExpectOrdinaryCallersRun(settings);
  EXPECT_EQ(Setting("kestrowa-node@.service", "StandardInput"), "socket");
  // The log must not reach the caller.
  EXPECT_EQ(Setting("kestrowa-node@.service", "StandardError"), "journal");
  EXPECT_EQ(Setting("kestrowa-node@.service", "User"), Setting("kestrowa-node.service", "User"));
}

}  // namespace
}  // namespace kw::tools
