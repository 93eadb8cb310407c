#pragma once

#include <string>
#include <string_view>

namespace brelvix::platform::win32 {

// The proxy for `url` under the user's manual settings, as Windows' own HTTP
// stacks read them: `proxy` is "host:port" for every scheme or a list such as
// "http=host:port;https=host:port;socks=host:port"; `bypass` lists hosts
// (wildcards allowed, "<local>" for names without a dot) that go direct, and
// loopback goes direct unless it holds "<-loopback>". The empty text means a
// direct connection, else "scheme://host:port".
std::string proxy_from_settings(std::string_view proxy, std::string_view bypass,
                                std::string_view url);

// The proxy that a configuration script's answer names first, as WinHTTP
// hands it on ("host:port", several separated by ';' or blanks), as
// "http://host:port"; the empty text when it names none (a direct connection).
std::string first_script_proxy(std::string_view proxies);

}  // namespace brelvix::platform::win32
