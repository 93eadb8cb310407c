/*
 * Serves GET /api/v2/config/ on a loopback server with whatever status and body answer() last set,
 * which default to 200 and an empty body. Each request also records its "key" parameter and its
 * total parameter count. The handler runs on a server thread, so every field it touches is guarded
 * by mutex_.
 */
#pragma once

#include <mutex>
#include <string>

#include "support/local_server.h"

namespace brelvix::testing {

// A configuration service whose answer each case sets.
class ConfigService {
 public:
  explicit ConfigService(LocalServer::Scheme scheme = LocalServer::Scheme::Http) : local_(scheme) {
    // The handler is registered before start(), which LocalServer requires.
    local_.server().Get("/api/v2/config/",
                        [this](const httplib::Request& req, httplib::Response& res) {
                          std::lock_guard lock(mutex_);
                          ++requests_;
                          query_key_ = req.get_param_value("key");
                          // Counting every parameter lets a test see any beyond "key".
                          query_count_ = req.params.size();
                          res.status = status_;
                          res.set_content(body_, "application/json");
                        });
    local_.start();
  }
  void answer(int status, std::string body) {
    std::lock_guard lock(mutex_);
    status_ = status;
    body_ = std::move(body);
  }
  std::string base_url() const { return local_.base_url(); }
  std::string query_key() {
    std::lock_guard lock(mutex_);
    return query_key_;
  }
  std::size_t query_count() {
    std::lock_guard lock(mutex_);
    return query_count_;
  }

 private:
  LocalServer local_;
  std::mutex mutex_;
  int status_ = 200;
  std::string body_;
  int requests_ = 0;
  std::string query_key_;
  std::size_t query_count_ = 0;
};

}  // namespace brelvix::testing
