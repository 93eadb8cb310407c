/*
 * Turns one page command call into typed argument reads and a single answer, and gives the call's
 * progress channels an ordered path for their messages. Invoke and Channel each hold a shared
 * State, so copies of one object see the same reply callback, answered flag or message counter.
 * The argument getters look the key up in the JSON object and, on failure, build the refusal text
 * through describe and refusal_name. channel_arg gives each Channel it parses the call's sink, and
 * answer lets only the first resolve or reject reach the reply callback.
 */
#include "framework/invoke.h"

#include <atomic>
#include <charconv>
#include <mutex>

#include <fmt/format.h>

namespace brelvix::framework {

struct Channel::State {
  std::uint64_t id = 0;
  ChannelSink sink;
  std::mutex mutex;  // keeps index order and hand-over order the same
  // Counts the messages handed to the sink. It is read and bumped only under the mutex, so the
  // first message gets index 0.
  std::uint64_t next_index = 0;
};

// Copies of this Channel share one State, so they all draw indices from the same counter.
Channel::Channel(std::uint64_t id, ChannelSink sink) : state_(std::make_shared<State>()) {
  state_->id = id;
  state_->sink = std::move(sink);
}

std::uint64_t Channel::id() const { return state_->id; }

// The message is turned into text before the lock, so only the index step and the hand-over are
// serialized. Holding the lock across the sink call is what keeps index order equal to arrival
// order. The sink must not send on the same channel, because std::mutex is not recursive. With an
// empty sink the index is still used up and the message is dropped.
void Channel::send(const Json& message) const {
  std::string text = message.dump();
  std::lock_guard lock(state_->mutex);
  std::uint64_t index = state_->next_index++;
  if (state_->sink) state_->sink(state_->id, index, std::move(text));
}

struct Invoke::State {
  std::string command;
  Json args;
  std::function<void(bool, Json)> on_reply;
  ChannelSink sink;
  // Set by the first answer through exchange, so only one of any number of threads racing resolve
  // or reject sees false.
  std::atomic<bool> answered{false};
};

const std::string& Invoke::command() const { return state_->command; }
const Json& Invoke::args() const { return state_->args; }

Invoke Invoke::make(std::string command, Json args, std::function<void(bool, Json)> on_reply,
                    ChannelSink sink) {
  auto state = std::make_shared<State>();
  state->command = std::move(command);
  state->args = std::move(args);
  state->on_reply = std::move(on_reply);
  state->sink = std::move(sink);
  return Invoke(std::move(state));
}

namespace {

// Signed and unsigned integers both read as "integer `5`". Floats and strings print as their JSON
// text, so a string shows in quotes. Arrays and objects are named only by their kind.
std::string describe(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Json::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Json::value_t::number_float:
      return fmt::format("floating point `{}`", value.dump());
    case Json::value_t::string:
      return fmt::format("string {}", value.dump());
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    default:
      return "value";
  }
}

// A framework command is named by its own part in refusals: "open", not "plugin:shell|open".
std::string_view refusal_name(const std::string& command) {
  // For example "plugin:shell|open" gives "open". A plugin command without a bar, or any other
  // command, is used whole.
  if (command.starts_with("plugin:")) {
    if (size_t bar = command.find('|'); bar != std::string::npos) {
      return std::string_view(command).substr(bar + 1);
    }
  }
  return command;
}

}  // namespace

// The command name appears twice, as in "invalid args `path` for command `open`: command open
// missing required key path".
std::string Invoke::missing_arg_error(std::string_view key) const {
  std::string_view name = refusal_name(command());
  return fmt::format("invalid args `{}` for command `{}`: command {} missing required key {}", key,
                     name, name, key);
}

std::string Invoke::wrong_type_error(std::string_view key, const Json& value,
                                     std::string_view expected) const {
  return fmt::format("invalid args `{}` for command `{}`: invalid type: {}, expected {}", key,
                     refusal_name(command()), describe(value), expected);
}

Result<std::string> Invoke::string_arg(std::string_view key) const {
  const Json& args = state_->args;
  // Args that are not an object, such as an array, are reported as lacking the key rather than as
  // mistyped.
  if (!args.is_object()) return std::unexpected(missing_arg_error(key));
  auto it = args.find(key);
  if (it == args.end()) return std::unexpected(missing_arg_error(key));
  if (!it->is_string()) return std::unexpected(wrong_type_error(key, *it, "a string"));
  return it->get<std::string>();
}

Result<std::uint64_t> Invoke::u64_arg(std::string_view key) const {
  const Json& args = state_->args;
  if (!args.is_object()) return std::unexpected(missing_arg_error(key));
  auto it = args.find(key);
  if (it == args.end()) return std::unexpected(missing_arg_error(key));
  // Unsigned JSON numbers pass as they are, and signed ones pass only when not negative. So -1 and
  // floats such as 5.0 are refused as not u64.
  if (it->is_number_unsigned()) return it->get<std::uint64_t>();
  if (it->is_number_integer() && it->get<std::int64_t>() >= 0) {
    return static_cast<std::uint64_t>(it->get<std::int64_t>());
  }
  return std::unexpected(wrong_type_error(key, *it, "u64"));
}

Result<Channel> Invoke::channel_arg(std::string_view key) const {
  const Json& args = state_->args;
  if (!args.is_object()) return std::unexpected(missing_arg_error(key));
  auto it = args.find(key);
  if (it == args.end()) return std::unexpected(missing_arg_error(key));
  if (it->is_string()) {
    const std::string& text = it->get_ref<const std::string&>();
    // Only the prefix followed by decimal digits to the very end is a channel: "__CHANNEL__:42"
    // gives id 42. "__CHANNEL__:x", an empty digit part, trailing characters or a value too large
    // for 64 bits all fall through to the type refusal.
    if (text.starts_with(kChannelPrefix)) {
      std::string_view digits = std::string_view(text).substr(kChannelPrefix.size());
      std::uint64_t id = 0;
      auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), id);
      if (ec == std::errc() && end == digits.data() + digits.size() && !digits.empty()) {
        // The Channel gets this call's sink, so its messages go wherever make pointed them.
        return Channel(id, state_->sink);
      }
    }
  }
  return std::unexpected(wrong_type_error(key, *it, "a channel"));
}

bool Invoke::answer(bool ok, Json value) const {
  // The flag is set before on_reply runs, so answered() is already true inside the callback, and
  // an answer made from within it returns false.
  if (state_->answered.exchange(true)) return false;
  if (state_->on_reply) state_->on_reply(ok, std::move(value));
  return true;
}

bool Invoke::resolve(Json value) const { return answer(true, std::move(value)); }
bool Invoke::reject(Json value) const { return answer(false, std::move(value)); }
bool Invoke::answered() const { return state_->answered.load(); }

}  // namespace brelvix::framework
