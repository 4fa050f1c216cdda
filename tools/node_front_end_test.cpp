/*
 * Checks the parts of the node front end that turn plain values into other plain values: reading
 * the command line, reading and writing listen addresses, filling the node number into the door
 * command, handing out node numbers, and wording the lines for callers and the log. The tests
 * themselves open no socket and start no process. Larger sets of inputs sit in tables of a local
 * Case struct, and the loop below each table puts its rows through the same checks. The order of
 * calls matters in the NodeTable test, where each Take and Release builds on the ones before.
 */
#include "tools/node_front_end.h"

#include <gtest/gtest.h>

#include <csignal>
#include <optional>
#include <string>
#include <vector>

#include "common/version.h"

namespace kw::tools {
namespace {

using Arguments = std::vector<std::string>;

TEST(NodeArgumentsTest, ReadsOptionsThenTheCommand) {
  struct Case {
    Arguments arguments;
    std::string host;
    uint16_t port;
    int callers;
    Arguments command;
  };
  const Case cases[] = {
      {{"./kestrowa", "R", "1", "%O"}, "127.0.0.1", 2323, 4, {"./kestrowa", "R", "1", "%O"}},
      {{"--listen", "0.0.0.0:23", "--callers", "2", "door"}, "0.0.0.0", 23, 2, {"door"}},
      {{"--callers", "30", "--listen", "[::1]:0", "--", "door"}, "::1", 0, 30, {"door"}},
      // Everything from PROGRAM on is the command, options included.
      {{"door", "--callers", "9"}, "127.0.0.1", 2323, 4, {"door", "--callers", "9"}},
      // "--" lets PROGRAM start with a dash, and ends the options once.
      {{"--", "-door", "--"}, "127.0.0.1", 2323, 4, {"-door", "--"}},
      {{"--listen", "bbs.example:2323", "door"}, "bbs.example", 2323, 4, {"door"}},
  };
  for (const Case& c : cases) {
    const NodeArguments parsed = ParseNodeArguments(c.arguments);
    // Stops the test here on a refusal, since the lines below read through parsed.settings. The
    // message uses front(), so every row needs at least one argument.
    ASSERT_TRUE(parsed.settings) << c.arguments.front() << ": " << parsed.error;
    const std::vector<ListenAddress>& listens = parsed.settings->listens;
    // An empty list stands for the default address. Comparing the first entry is enough here
    // because no row gives --listen twice.
    const ListenAddress listen = listens.empty() ? DefaultListenAddress() : listens.front();
    EXPECT_EQ(listen.host, c.host);
    EXPECT_EQ(listen.port, c.port);
    // callers stays an optional so that a count nobody gave can be told from a given 4; the
    // default is put in by whoever reads it.
    EXPECT_EQ(parsed.settings->callers.value_or(kDefaultCallers), c.callers);
    EXPECT_EQ(parsed.settings->command, c.command);
    EXPECT_FALSE(parsed.help);
  }
}

TEST(NodeArgumentsTest, RefusesMistakesWithAReason) {
  struct Case {
    Arguments arguments;
    std::string says;
  };
  // The option "needs a value" only when it is the last word. Otherwise the next word is its value
  // whatever it looks like, so "-1" and "" are refused as numbers out of range. "4x" shows that
  // the whole word must be a number, and 65536 is one more than a 16-bit port can hold.
  const Case cases[] = {
      {{}, "no door command"},
      {{"--callers", "2"}, "no door command"},
      {{"--"}, "no door command"},
      {{"--listen"}, "--listen needs a value"},
      {{"--callers"}, "--callers needs a value"},
      {{"--callers", "0", "door"}, "from 1 to 30"},
      {{"--callers", "31", "door"}, "from 1 to 30"},
      {{"--callers", "-1", "door"}, "from 1 to 30"},
      {{"--callers", "4x", "door"}, "from 1 to 30"},
      {{"--callers", "", "door"}, "from 1 to 30"},
      {{"--listen", "2323", "door"}, "HOST:PORT"},
      {{"--listen", "127.0.0.1:65536", "door"}, "HOST:PORT"},
      {{"--port", "23", "door"}, "unknown option --port"},
      {{"-c", "2", "door"}, "unknown option -c"},
      {{"", "R"}, "PROGRAM is empty"},
  };
  for (const Case& c : cases) {
    const NodeArguments parsed = ParseNodeArguments(c.arguments);
    EXPECT_FALSE(parsed.settings) << c.says;
    EXPECT_FALSE(parsed.help) << c.says;
    // The rows hold fragments, so the rest of a message may be reworded without touching the
    // table.
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
  }
}

TEST(NodeArgumentsTest, ReadsTheWaysInTheBoardAndTheCallersCharacterSet) {
  const NodeArguments parsed = ParseNodeArguments(
      {"--listen", "127.0.0.1:23", "--listen", "[::1]:23", "--door", "/srv/bbs/door", "--public",
       "--per-address", "3", "--charset", "utf8", "door", "%O"});
  ASSERT_TRUE(parsed.settings) << parsed.error;
  const NodeSettings& settings = *parsed.settings;
  // An assertion rather than an expectation, because the next two lines index both entries.
  ASSERT_EQ(settings.listens.size(), 2u);
  EXPECT_EQ(FormatListenAddress(settings.listens[0]), "127.0.0.1:23");
  // The brackets are not part of the host: "[::1]:23" is held as "::1" and 23, and gets its
  // brackets back when written.
  EXPECT_EQ(FormatListenAddress(settings.listens[1]), "[::1]:23");
  EXPECT_EQ(settings.doorDirectory, "/srv/bbs/door");
  // Both addresses above are loopback ones, so it is --public that sets this.
  EXPECT_TRUE(settings.reachableBeyondLoopback);
  // A given limit wins over kDefaultPerAddress, which --public brings when it stands alone.
  EXPECT_EQ(settings.PerAddressLimit(), 3);
  EXPECT_EQ(settings.charset, "utf8");
  EXPECT_FALSE(settings.inetd);
  EXPECT_EQ(settings.command, (Arguments{"door", "%O"}));

  // The defaults: auto, and no limit per address until callers may come
  // from anywhere.
  const NodeArguments plain = ParseNodeArguments({"door"});
  ASSERT_TRUE(plain.settings);
  EXPECT_EQ(plain.settings->charset, "auto");
  EXPECT_EQ(plain.settings->PerAddressLimit(), std::nullopt);
  EXPECT_FALSE(plain.settings->callers);
  const NodeArguments open = ParseNodeArguments({"--public", "door"});
  ASSERT_TRUE(open.settings);
  EXPECT_EQ(open.settings->PerAddressLimit(), kDefaultPerAddress);

  const NodeArguments inetd = ParseNodeArguments({"--inetd", "--door", "d", "--", "door"});
  ASSERT_TRUE(inetd.settings) << inetd.error;
  EXPECT_TRUE(inetd.settings->inetd);
  // With --inetd the caller is already connected on standard input, so there is no address to
  // listen on.
  EXPECT_TRUE(inetd.settings->listens.empty());
}

TEST(NodeArgumentsTest, RefusesWaysInThatDoNotGoTogether) {
  struct Case {
    Arguments arguments;
    std::string says;
  };
  // The last two rows give --door as well. Without it they could be refused for the missing
  // directory, as in the row "--inetd door", and would not show that the other option is the
  // trouble.
  const Case cases[] = {
      {{"--charset", "latin1", "door"}, "--charset takes cp865, utf8 or auto, not \"latin1\""},
      {{"--charset"}, "--charset needs a value"},
      {{"--door", "", "door"}, "--door takes the door's directory"},
      {{"--per-address", "0", "door"}, "--per-address takes a number from 1 to 30"},
      {{"--inetd", "door"}, "--inetd needs --door DIR"},
      {{"--inetd", "--door", "d", "--listen", "127.0.0.1:23", "door"}, "--listen does not go"},
      {{"--inetd", "--door", "d", "--per-address", "2", "door"}, "--per-address does not go"},
  };
  for (const Case& c : cases) {
    const NodeArguments parsed = ParseNodeArguments(c.arguments);
    EXPECT_FALSE(parsed.settings) << c.says;
    EXPECT_NE(parsed.error.find(c.says), std::string::npos) << parsed.error;
  }
}

TEST(NodeArgumentsTest, VersionAndHelpComeBeforeEverythingElse) {
  EXPECT_TRUE(ParseNodeArguments({"--version"}).version);
  // --inetd without --door is a mistake by itself, so this holds only if --version is answered
  // before the options are checked against each other.
  EXPECT_TRUE(ParseNodeArguments({"--inetd", "--version", "door"}).version);
  EXPECT_FALSE(ParseNodeArguments({"door", "--version"}).version);
  EXPECT_EQ(VersionText(), "kestrowa-node " + std::string(kVersion) + "\n");
  const std::string usage = UsageText();
  for (const char* named :
       {"--door DIR", "--inetd", "--public", "--per-address N", "--charset", "LISTEN_FDS",
        "KESTROWA_CHARSET", "man kestrowa-node", "the same command line"}) {
    EXPECT_NE(usage.find(named), std::string::npos) << named;
  }
  // The example never hands callers the SysOp's record (record 0).
  EXPECT_EQ(usage.find(" R 0 "), std::string::npos);
  // It fits a terminal.
  for (size_t from = 0, end; (end = usage.find('\n', from)) != std::string::npos; from = end + 1) {
    // The newline is not counted: a line of 80 characters passes, one of 81 fails.
    EXPECT_LE(end - from, 80u) << usage.substr(from, end - from);
  }
}

TEST(NodeArgumentsTest, HelpBeforeTheCommandShowsTheUsage) {
  EXPECT_TRUE(ParseNodeArguments({"--help"}).help);
  EXPECT_TRUE(ParseNodeArguments({"--callers", "2", "-h", "door"}).help);
  EXPECT_FALSE(ParseNodeArguments({"door", "--help"}).help);
  const std::string usage = UsageText();
  // rfind from position 0 can match only at the start, so this asks whether the usage begins with
  // these words.
  EXPECT_EQ(usage.rfind("Usage: kestrowa-node [--listen HOST:PORT] [--callers N] [--] PROGRAM", 0),
            0u);
  EXPECT_NE(usage.find("for trying the door"), std::string::npos);
  EXPECT_NE(usage.find("KESTROWA_LINE=fd:"), std::string::npos);
}

TEST(ListenAddressTest, ReadsAndWritesHostAndPort) {
  struct Case {
    std::string text;
    std::optional<ListenAddress> address;
  };
  // In "::1:23" nothing tells the colon before the port from those in the address, hence the
  // brackets. "+23" and "0x17" are both 23 to a lenient number reader; the port must be plain
  // decimal digits, up to 65535.
  const Case cases[] = {
      {"127.0.0.1:2323", ListenAddress{"127.0.0.1", 2323}},
      {"localhost:0", ListenAddress{"localhost", 0}},
      {"[::]:65535", ListenAddress{"::", 65535}},
      {"[fe80::1%lo]:23", ListenAddress{"fe80::1%lo", 23}},
      {"::1:23", std::nullopt},  // brackets needed
      {":2323", std::nullopt},
      {"[]:2323", std::nullopt},
      {"host:", std::nullopt},
      {"host:+23", std::nullopt},
      {"host:0x17", std::nullopt},
      {"host", std::nullopt},
  };
  for (const Case& c : cases) {
    const std::optional<ListenAddress> got = ParseListenAddress(c.text);
    ASSERT_EQ(got.has_value(), c.address.has_value()) << c.text;
    // Both are empty here, as the row expects, so there is no address to compare.
    if (!got) continue;
    EXPECT_EQ(got->host, c.address->host) << c.text;
    EXPECT_EQ(got->port, c.address->port) << c.text;
    // Writing the address must give back the very text that was read.
    EXPECT_EQ(FormatListenAddress(*got), c.text);
  }
}

TEST(CommandForNodeTest, PutsTheNodeNumberForEveryMark) {
  const Arguments command = {"/srv/node%O/kestrowa",
                             "R",
                             "1",
                             "%O",
                             "38400",
                             "A %O and %O%O",
                             "%",
                             "%o",
                             "100%",
                             "%%O",
                             ""};
  // There is no escape for the mark: in "%%O" the first "%" is kept and the "%O" after it becomes
  // 7, giving "%7". A lone "%" and the small "%o" stay as they are, and the empty word stays a
  // word, so 11 words go in and 11 come out.
  EXPECT_EQ(CommandForNode(command, 7), (Arguments{"/srv/node7/kestrowa", "R", "1", "7", "38400",
                                                   "A 7 and 77", "%", "%o", "100%", "%7", ""}));
  EXPECT_EQ(CommandForNode({"%O"}, 12), Arguments{"12"});
  // The command itself is left for the next call.
  EXPECT_EQ(command[3], "%O");
}

TEST(NodeTableTest, GivesTheLowestFreeNodeUntilAllAreBusy) {
  NodeTable nodes(3);
  EXPECT_EQ(nodes.Take(), 1);
  EXPECT_EQ(nodes.Take(), 2);
  EXPECT_EQ(nodes.Take(), 3);
  EXPECT_EQ(nodes.busyCount(), 3);
  EXPECT_EQ(nodes.Take(), std::nullopt);
  EXPECT_EQ(nodes.busyCount(), 3);

  nodes.Release(2);
  nodes.Release(2);  // twice: still one free node
  nodes.Release(0);
  nodes.Release(4);
  // Of three busy nodes only node 2 was freed. The second release of it changes nothing, nor do 0
  // and 4, which lie outside 1 to 3.
  EXPECT_EQ(nodes.busyCount(), 2);
  EXPECT_EQ(nodes.Take(), 2);
  EXPECT_EQ(nodes.Take(), std::nullopt);

  // Freed as 3, then 1, yet taken as 1, then 3: the number decides, not the order of release.
  nodes.Release(3);
  nodes.Release(1);
  EXPECT_EQ(nodes.Take(), 1);
  EXPECT_EQ(nodes.Take(), 3);
  EXPECT_EQ(nodes.Take(), std::nullopt);
}

TEST(NodeTableTest, TheBusyLineIsOneLineNamingTheNodes) {
  // Lines for callers end in CR LF because they go out on the connection as they are. The log
  // texts in the next test carry no line end.
  EXPECT_EQ(BusyLine(4), "All 4 nodes are busy. Please call again later.\r\n");
  EXPECT_EQ(BusyLine(1), "The only node is busy. Please call again later.\r\n");
  EXPECT_EQ(PerAddressLine(2),
            "Your address already has 2 calls here. Please call again later.\r\n");
  EXPECT_EQ(PerAddressLine(1),
            "Your address already has 1 call here. Please call again later.\r\n");
}

TEST(NodeLogTest, SaysWhoCalledAndHowTheCallEnded) {
  EXPECT_EQ(ListeningLog("127.0.0.1:2323", 4), "listening on 127.0.0.1:2323 for 4 callers at once");
  EXPECT_EQ(ListeningLog("[::1]:23", 1), "listening on [::1]:23 for 1 caller at once");
  EXPECT_EQ(CallStartLog(2, "127.0.0.1:50000", 4321, "auto"),
            "node 2: call from 127.0.0.1:50000, process 4321, KESTROWA_CHARSET=auto");
  EXPECT_EQ(CallEndLog(2, CallEnd{true, 0, 0}, 65), "node 2: call ended after 65 s, exit code 0");
  EXPECT_EQ(CallEndLog(1, CallEnd{true, 1, 0}, 0), "node 1: call ended after 0 s, exit code 1");
  // The first field chooses the wording: true reports the exit code, false the signal. The
  // signal's name comes from strsignal, so the test does not depend on the C library's wording.
  EXPECT_EQ(CallEndLog(3, CallEnd{false, 0, SIGKILL}, 9),
            "node 3: call ended after 9 s, signal 9 (" + std::string(strsignal(SIGKILL)) + ")");
  EXPECT_EQ(TurnedAwayLog("10.0.0.5:4000", 4),
            "call from 10.0.0.5:4000 turned away: all 4 nodes are busy");
  EXPECT_EQ(TurnedAwayLog("10.0.0.5:4001", 1),
            "call from 10.0.0.5:4001 turned away: the only node is busy");
  EXPECT_EQ(StopLog(SIGINT, 2),
            "stopping on SIGINT: no more calls taken; passed on to 2 calls (a second signal "
            "kills them)");
  EXPECT_EQ(StopLog(SIGTERM, 1),
            "stopping on SIGTERM: no more calls taken; passed on to 1 call (a second signal "
            "kills them)");
  // With no call running there is nobody to pass the signal on to, so the part about a second
  // signal is dropped too.
  EXPECT_EQ(StopLog(SIGHUP, 0), "stopping on SIGHUP: no more calls taken");
  EXPECT_EQ(KillLog(3), "killing 3 calls");
  EXPECT_EQ(PerAddressLog("10.0.0.5:4002", 2),
            "call from 10.0.0.5:4002 turned away: its address has 2 calls already");
  EXPECT_EQ(UnloggedTurnedAwayLog(1), "1 more call turned away, not logged one by one");
  EXPECT_EQ(UnloggedTurnedAwayLog(250), "250 more calls turned away, not logged one by one");
}

}  // namespace
}  // namespace kw::tools
