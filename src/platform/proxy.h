#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace brelvix::platform {

// The proxy that the current user's system settings name for `url`: nothing
// when the user has set none the system keeps (the HTTP client then keeps
// its own defaults: the environment's proxy variables on this machine), the
// empty text for a direct connection, else the proxy as "scheme://host:port".
std::optional<std::string> proxy_for_url(std::string_view url);

}  // namespace brelvix::platform
