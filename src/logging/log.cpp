/*
 * Keeps the process-wide logger and maximum level in two atomics, so any thread can check or write
 * a record without a lock. Both enabled and write compare the level with the maximum first, then
 * ask the installed logger. Nothing reaches a logger until set_logger succeeds and set_max_level
 * raises the level above Off.
 */
#include "logging/log.h"

#include <atomic>

namespace brelvix::log {

namespace {
std::atomic<const Logger*> g_logger{nullptr};
std::atomic<int> g_max_level{static_cast<int>(LevelFilter::Off)};
}  // namespace

bool set_logger(const Logger* logger) {
  const Logger* expected = nullptr;
  // Succeeds only while the slot is null, so a second call leaves the first logger in place.
  // Acquire-release lets readers loading with acquire see the installed table.
  return g_logger.compare_exchange_strong(expected, logger, std::memory_order_acq_rel);
}

void set_max_level(LevelFilter filter) {
  g_max_level.store(static_cast<int>(filter), std::memory_order_relaxed);
}

LevelFilter max_level() {
  return static_cast<LevelFilter>(g_max_level.load(std::memory_order_relaxed));
}

bool enabled(Level level, std::string_view target) {
  // Levels grow with verbosity. With the maximum at Warn (2), Info (3) is refused here before the
  // logger is consulted.
  if (static_cast<int>(level) > g_max_level.load(std::memory_order_relaxed)) return false;
  const Logger* logger = g_logger.load(std::memory_order_acquire);
  return logger != nullptr && logger->enabled(Metadata{level, target});
}

void write(Level level, std::string_view target, std::string_view message) {
  if (static_cast<int>(level) > g_max_level.load(std::memory_order_relaxed)) return;
  const Logger* logger = g_logger.load(std::memory_order_acquire);
  if (logger == nullptr) return;
  Record record{level, target, message};
  if (logger->enabled(Metadata{level, target})) logger->log(record);
}

}  // namespace brelvix::log
