#include "platform/proxy.h"

namespace brelvix::platform {

// Here the user's proxy lives in the environment, which libcurl reads itself.
std::optional<std::string> proxy_for_url(std::string_view) { return std::nullopt; }

}  // namespace brelvix::platform
