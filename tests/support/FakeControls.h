#pragma once

#include <gtest/gtest.h>

#include "app/MemoryControls.h"

namespace tavrel::testing {

// The in-memory controls of a dialog, for tests: addressing a control that
// the template lacks fails the test, which then goes on as the toolkit
// would.
template <class Interface>
class FakeControls : public MemoryControls<Interface> {
 public:
  using MemoryControls<Interface>::MemoryControls;

 protected:
  void OnMissingControl(int id) const override {
    ADD_FAILURE() << "the window has no control " << id;
  }
};

}  // namespace tavrel::testing
