// The layers of the source tree and what each may use, as the tree's own
// test checks them on every #include and on the libraries' link lines:
//
//   common <- platform <- door/core <- door/terminal, door/store (side by
//          side) <- door/config <- door/engine <- door/screens <- door
//   platform <- platform/hosted, platform/sim, upstat (each on its own)
//
// A folder may use itself and the folders below it; nothing sideways
// (door and upstat, hosted and sim) or upward. platform/hosted is for the two
// mains, the tools and the tests; platform/sim for the tests. Test code is
// named so - *_test.cpp, *_test_*.h beside the only folder's tests that use
// it - or lives in testsupport/ (or fuzz/); only tests and tools may use it.
// testsupport/ mirrors the tree: testsupport/door/store/... builds on
// door/store and serves the tests of door/store and the layers above it;
// testsupport's own top level stands on common, platform, hosted and sim.
// Outside platform/hosted, the mains, the tools and the tests, <...> names a
// C++ standard header only: no Linux header.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kw::testsupport {

// Where a file stands, read from its path below the tree's root.
struct SourcePlace {
  std::string folder;    // its layer's folder ("door/store", "tools", ...), "" outside them
  std::string buildsOn;  // the layer it is judged as: its folder, or below testsupport/ the
                         // mirrored one ("testsupport" for testsupport's top level)
  bool test = false;     // test code
  bool main = false;     // door/main.cpp, upstat/main.cpp, tools/*_main.cpp
};

SourcePlace PlaceOf(std::string_view path);

// Why the file `from` may not include "included" (both paths below the
// tree's root), or "" when it may.
std::string IncludeFault(std::string_view from, std::string_view included);
// Why the file `from` may not include <header>, or "" when it may.
std::string SystemIncludeFault(std::string_view from, std::string_view header);
// Why the library of `folder` may not link the library of `linked`, or "".
std::string LinkFault(std::string_view folder, std::string_view linked);

struct IncludeLine {
  int line = 0;  // from 1
  bool system = false;
  std::string path;
};

// Every #include of a source text, in order.
std::vector<IncludeLine> IncludesIn(std::string_view text);

}  // namespace kw::testsupport
