// Other nodes for the store tests: a second process holding a door file
// with real locks, and a refused open as the moment another node acts.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dos.h"
#include "testsupport/platform/hosted/other_process.h"

namespace kw::storetest {

// Another node: a second process that holds `path` opened with `mode`
// through the hosted file layer (real locks) until Release().
class OtherNode {
 public:
  OtherNode(const std::string& path, uint8_t mode)
      : process_([path, mode](platform::Dos& dos) { return dos.Open(path, mode).ok() ? 1 : 0; }) {}

  bool held() const { return process_.result() == 1; }
  void Release() { process_.Release(); }

 private:
  platform::hosted::OtherProcess process_;
};

// Runs `then` at the k-th refused open (DOS error 5), the way another node
// finishes its work while this one pauses between tries.
class AtRefusal final : public platform::DosWrapper {
 public:
  AtRefusal(platform::Dos& target, int k, std::function<void()> then)
      : DosWrapper(target), k_(k), then_(std::move(then)) {}
  platform::DosResult<platform::FileHandle> Open(std::string_view path, uint8_t mode) override {
    const platform::DosResult<platform::FileHandle> opened = target().Open(path, mode);
    if (opened.error == platform::deAccessDenied && ++refusals_ == k_) then_();
    return opened;
  }

 private:
  int k_;
  std::function<void()> then_;
  int refusals_ = 0;
};

}  // namespace kw::storetest
