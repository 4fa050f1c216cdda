/*
 * Judges include lines and library links against one table of layers, answering "" when a use is
 * allowed and a sentence naming the fault when it is not. PlaceOf turns a path into its folder,
 * the layer it is judged as and whether it is test code or a main; the include checks decide from
 * those places, while LinkFault goes to the table directly. IncludesIn extracts the lines to be
 * judged. Paths are treated as text alone, so nothing here opens a file or needs one to exist.
 */
#include "testsupport/source_layers.h"

#include <algorithm>

namespace kw::testsupport {

namespace {

// Each layer and the layers below it that it may use; adding a layer is a
// line here. Longer folders first, so that a path finds its own.
struct Layer {
  std::string_view folder;
  // The complete list, not just the next layer down: Uses looks in this one vector and does not
  // follow the entries' own lists.
  std::vector<std::string_view> below;
};

// Built on first use and never changed, so the folder views and the Layer pointers taken from it
// stay valid for the rest of the run.
const std::vector<Layer>& Layers() {
  static const std::vector<Layer> layers = {
      {"platform/hosted", {"platform", "common"}},
      {"platform/sim", {"platform", "common"}},
      {"door/core", {"platform", "common"}},
      {"door/terminal", {"door/core", "platform", "common"}},
      {"door/store", {"door/core", "platform", "common"}},
      {"door/config", {"door/store", "door/terminal", "door/core", "platform", "common"}},
      {"door/engine",
       {"door/config", "door/store", "door/terminal", "door/core", "platform", "common"}},
      {"door/screens",
       {"door/engine", "door/config", "door/store", "door/terminal", "door/core", "platform",
        "common"}},
      {"platform", {"common"}},
      {"common", {}},
      {"door",
       {"door/screens", "door/engine", "door/config", "door/store", "door/terminal", "door/core",
        "platform", "common"}},
      {"upstat", {"platform", "common"}},
      {"tools/report",
       {"door/engine", "door/config", "door/store", "door/terminal", "door/core", "platform",
        "common"}},
      {"tools",
       {"tools/report", "testsupport", "upstat", "door", "door/screens", "door/engine",
        "door/config", "door/store", "door/terminal", "door/core", "platform/hosted", "platform",
        "common"}},
      {"testsupport", {"platform/hosted", "platform/sim", "platform", "common"}},
      {"fuzz", {}},  // fuzz targets may use anything: see IncludeFault
  };
  return layers;
}

// The C++ standard library's headers (C++23), the only <...> of portable
// code, each between spaces.
constexpr std::string_view kStandardHeaders =
    " algorithm any array atomic barrier bit bitset cassert cctype cerrno cfenv cfloat charconv"
    " chrono cinttypes climits clocale cmath codecvt compare complex concepts condition_variable"
    " coroutine csetjmp csignal cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar"
    " cwchar cwctype deque exception execution expected filesystem flat_map format forward_list"
    " fstream functional future generator initializer_list iomanip ios iosfwd iostream istream"
    " iterator latch limits list locale map mdspan memory memory_resource mutex new numbers"
    " numeric optional ostream print queue random ranges ratio regex scoped_allocator semaphore"
    " set shared_mutex source_location span spanstream sstream stack stacktrace stdexcept"
    " stdfloat stop_token streambuf string string_view syncstream system_error thread tuple"
    " type_traits typeindex typeinfo unordered_map unordered_set utility valarray variant vector"
    " version"
    " ";

constexpr std::string_view kTestSupport = "testsupport";

// The slash test keeps "doorway/x.h" out of "door". The size test comes first so that the index is
// in range; a bare "door" is therefore in no folder.
bool StartsWithFolder(std::string_view path, std::string_view folder) {
  return path.size() > folder.size() && path.starts_with(folder) && path[folder.size()] == '/';
}

// The layer whose folder holds `path` ("" for none).
std::string_view FolderOf(std::string_view path) {
  // "door/store/x.h" also matches "door", so the first match is right only while the table keeps
  // the deeper folder ahead of its parent.
  for (const Layer& layer : Layers()) {
    if (StartsWithFolder(path, layer.folder)) return layer.folder;
  }
  return {};
}

// Expects a folder exactly as the table spells it, not a path; anything else, "" included, gives
// null.
const Layer* LayerOf(std::string_view folder) {
  for (const Layer& layer : Layers()) {
    if (layer.folder == folder) return &layer;
  }
  return nullptr;
}

std::string_view NameOf(std::string_view path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// A *_test_*.h or *_test.cpp name.
bool NamedAsTest(std::string_view name) {
  // "door_test_fixture.h" counts as test code, but "test_fixture.h" does not, as it lacks the
  // leading underscore.
  return name.ends_with("_test.cpp") || (name.ends_with(".h") && name.find("_test_") != name.npos);
}

// Whether `user`'s layer may use `used`'s: itself or one below it.
bool Uses(std::string_view user, std::string_view used) {
  // The table does not list a layer under itself, so this line is what allows use within one
  // folder.
  if (user == used) return true;
  const Layer* layer = LayerOf(user);
  return layer != nullptr &&
         std::find(layer->below.begin(), layer->below.end(), used) != layer->below.end();
}

}  // namespace

SourcePlace PlaceOf(std::string_view path) {
  SourcePlace place;
  place.folder = FolderOf(path);
  place.buildsOn = place.folder;
  const std::string_view name = NameOf(path);
  if (place.folder == kTestSupport) {
    place.test = true;
    // Looks up the rest of the path as if it started at the root: "testsupport/door/store/x.h"
    // becomes "door/store/x.h" and gives "door/store", while "temp_dir.h" gives nothing and leaves
    // buildsOn at "testsupport".
    const std::string_view mirrored = FolderOf(path.substr(kTestSupport.size() + 1));
    if (!mirrored.empty() && mirrored != kTestSupport && mirrored != "tools" &&
        mirrored != "fuzz") {
      place.buildsOn = mirrored;
    }
  } else if (place.folder == "fuzz") {
    place.test = true;
  } else {
    place.test = NamedAsTest(name);
  }
  // Needs place.test to be settled first. The folder must match exactly, so a main.cpp in
  // door/store is not a main.
  place.main = !place.test &&
               ((name == "main.cpp" && (place.folder == "door" || place.folder == "upstat")) ||
                (place.folder == "tools" && name.ends_with("_main.cpp")));
  return place;
}

// The order of the checks matters: files outside the layers first, then test code, then the extra
// rights of mains and tests, and the table last. An earlier answer overrides the later rules.
std::string IncludeFault(std::string_view from, std::string_view included) {
  const SourcePlace user = PlaceOf(from);
  const SourcePlace used = PlaceOf(included);
  if (user.folder.empty()) return "";  // not a file of the layers
  if (used.folder.empty()) return std::string(included) + " is in none of the tree's layers";
  // Comes after the check above, so even a fuzz target may not include a file that belongs to no
  // layer.
  if (user.folder == "fuzz") return "";
  const std::string who = std::string(from) + " (" + user.buildsOn + ")";

  // Must precede the table: a *_test_*.h lies in an ordinary layer folder, and Uses alone would
  // let production code include it.
  if (used.test) {
    if (!user.test && user.folder != "tools") {
      return "test code " + std::string(included) + " in " + std::string(from) +
             ", which is not a test";
    }
    if (used.folder == kTestSupport || used.folder == "fuzz") {
      if (used.buildsOn == kTestSupport) return "";
      // Both machine layers are open to every test, so the support code that mirrors them is too.
      if (used.buildsOn == "platform/hosted" || used.buildsOn == "platform/sim") return "";
      // A door/engine test may use support for door/store, which is below it; a door/terminal test
      // may not. For a fuzz file this finds no match, as no layer lists fuzz.
      if (Uses(user.buildsOn, used.buildsOn)) return "";
      return who + " may not use " + std::string(included) + ", which builds on " + used.buildsOn;
    }
    // Compares the real folders, not buildsOn, so a file in testsupport/door/store does not count
    // as one of door/store here.
    if (used.folder == user.folder) return "";
    return std::string(included) + " serves the tests of " + used.folder + " only, not " + who;
  }

  // Rights that the table does not grant. Tools need no exception for hosted because their row
  // lists it.
  if (used.folder == "platform/hosted" && (user.test || user.main)) return "";
  if (used.folder == "platform/sim" && user.test) return "";
  if (Uses(user.buildsOn, used.folder)) return "";
  if (used.folder == "platform/hosted") {
    return who + " may not use platform/hosted: only the mains, the tools and the tests do";
  }
  if (used.folder == "platform/sim") return who + " may not use platform/sim: only the tests do";
  // Upward means the included layer may itself use the includer's, as door/config may use
  // door/store; when neither may use the other, as with upstat and door/store, it is sideways.
  const bool upward = Uses(used.folder, user.buildsOn);
  return who + " may not include " + std::string(included) + ": " +
         (upward ? "upward" : "sideways");
}

std::string SystemIncludeFault(std::string_view from, std::string_view header) {
  const SourcePlace user = PlaceOf(from);
  if (user.folder.empty() || user.test || user.main) return "";
  if (user.folder == "platform/hosted" || user.folder == "tools") return "";
  // The added spaces force a whole-name match: " vec " is not found although " vector " is in the
  // list.
  if (kStandardHeaders.find(" " + std::string(header) + " ") != std::string_view::npos) return "";
  return std::string(from) + " includes <" + std::string(header) +
         ">, which is no C++ standard header: the host is reached through platform/hosted";
}

std::string LinkFault(std::string_view folder, std::string_view linked) {
  if (LayerOf(folder) == nullptr) return std::string(folder) + " is no layer";
  if (LayerOf(linked) == nullptr) return std::string(linked) + " is no layer";
  // Uses accepts equal folders, so a library linking itself has to be refused separately. Mains
  // and tests have no exceptions here.
  if (folder != linked && Uses(folder, linked)) return "";
  return "the library of " + std::string(folder) + " may not link that of " + std::string(linked);
}

// Looks at each line by itself and does no preprocessing, so an include in a disabled #if branch
// is returned as well.
std::vector<IncludeLine> IncludesIn(std::string_view text) {
  std::vector<IncludeLine> includes;
  int number = 0;
  while (!text.empty()) {
    // Without a newline find returns npos, and min turns that into the length of the last line.
    const size_t end = std::min(text.find('\n'), text.size());
    std::string_view line = text.substr(0, end);
    // Steps past the newline when there is one; the limit matters because removing more than the
    // view holds is undefined.
    text.remove_prefix(std::min(end + 1, text.size()));
    // Counted before any line is skipped, so the reported numbers match the source.
    ++number;
    const auto skipBlanks = [&] {
      while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    };
    skipBlanks();
    if (!line.starts_with('#')) continue;
    line.remove_prefix(1);
    skipBlanks();
    if (!line.starts_with("include")) continue;
    // Seven is the length of "include". For include_next this leaves "_next", which the test for a
    // quote or bracket then rejects.
    line.remove_prefix(7);
    skipBlanks();
    if (line.empty() || (line.front() != '"' && line.front() != '<')) continue;
    const char close = line.front() == '"' ? '"' : '>';
    // Starts after the opening character, since with quotes the opening and closing marks are the
    // same.
    const size_t stop = line.find(close, 1);
    if (stop == std::string_view::npos) continue;
    // Copies the name, so the result may outlive the text. For "a/b.h" in quotes stop is 6, and
    // the five characters from index 1 are taken.
    includes.push_back({number, close == '>', std::string(line.substr(1, stop - 1))});
  }
  return includes;
}

}  // namespace kw::testsupport
