#pragma once

// For tests of an application without a display: records every message box
// it shows and closes each at once, as a user pressing OK would.

#include <memory>
#include <mutex>
#include <vector>

#include "framework/app.h"
#include "framework/app_state.h"

namespace brelvix::testing {

class ShownMessages {
 public:
  // Install before the application shows anything.
  explicit ShownMessages(const framework::AppHandle& app) : seen_(std::make_shared<Seen>()) {
    app.state()->backend.show_message = [seen = seen_](const framework::MessageBox& box,
                                                       std::function<void()> closed) {
      {
        std::lock_guard lock(seen->mutex);
        seen->boxes.push_back(box);
      }
      closed();
    };
  }

  std::vector<framework::MessageBox> boxes() const {
    std::lock_guard lock(seen_->mutex);
    return seen_->boxes;
  }

 private:
  struct Seen {
    std::mutex mutex;
    std::vector<framework::MessageBox> boxes;
  };
  std::shared_ptr<Seen> seen_;
};

}  // namespace brelvix::testing
