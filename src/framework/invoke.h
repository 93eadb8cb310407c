#pragma once

// One command call of the page: its name, its JSON arguments and the means to
// answer it once.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "framework/context.h"

namespace brelvix::framework {

using Json = nlohmann::json;

// Hands one channel message to the page: channel id, index, the message as JSON text.
using ChannelSink = std::function<void(std::uint64_t id, std::uint64_t index, std::string json)>;

// A per-call progress channel: messages reach the page's onmessage in the
// order they were sent. Safe to use from any thread.
class Channel {
 public:
  Channel(std::uint64_t id, ChannelSink sink);

  std::uint64_t id() const;
  void send(const Json& message) const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

// The text by which a Channel appears in a call's arguments.
inline constexpr std::string_view kChannelPrefix = "__CHANNEL__:";

class Invoke {
 public:
  // `on_reply` receives the one answer: ok with the value, or not ok with the
  // rejection value. `sink` carries the messages of channels found in the args.
  static Invoke make(std::string command, Json args, std::function<void(bool, Json)> on_reply,
                     ChannelSink sink = {});

  const std::string& command() const;
  const Json& args() const;

  // An argument that must be a string; the error is the framework's refusal
  // text naming the key and the command.
  Result<std::string> string_arg(std::string_view key) const;
  // An argument that must be an unsigned integer.
  Result<std::uint64_t> u64_arg(std::string_view key) const;
  // An argument that must be a channel the page made.
  Result<Channel> channel_arg(std::string_view key) const;

  // The first answer counts; later ones are dropped. Returns whether this one counted.
  bool resolve(Json value) const;
  bool reject(Json value) const;
  bool answered() const;

  // The refusal text for a missing or mistyped argument.
  std::string missing_arg_error(std::string_view key) const;
  std::string wrong_type_error(std::string_view key, const Json& value,
                               std::string_view expected) const;

 private:
  struct State;
  explicit Invoke(std::shared_ptr<State> state) : state_(std::move(state)) {}
  bool answer(bool ok, Json value) const;
  std::shared_ptr<State> state_;
};

}  // namespace brelvix::framework
