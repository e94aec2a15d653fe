// A window for the bridge's tests: it is there, and every operation on it does nothing. The
// call context of a page's call names it.
#pragma once

#include "shell/shell.h"

namespace testing_support {

class InertWindow : public shell::Window {
 public:
  bool exists() const override { return true; }
  bool isMinimised() const override { return false; }
  bool isMaximised() const override { return false; }
  void minimise() override {}
  void maximise() override {}
  void restore() override {}
  void focusView() override {}
  void show() override {}
  void hide() override {}
  void setHiddenMark(bool) override {}
};

}  // namespace testing_support
