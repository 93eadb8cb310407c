/*
 * Turns a thrown failure into user-facing text by rethrowing it and sorting it by type, so that
 * system errors carry the system's message and code.
 */
#include "platform/system_error.h"

#include <new>

namespace brelvix::platform {

std::string exception_text(const std::exception_ptr& failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::bad_alloc&) {
    return os_error(std::make_error_code(std::errc::not_enough_memory)).message();
  } catch (const std::system_error& error) {
    const std::error_category& category = error.code().category();
    // Only generic and system categories hold system codes that os_error can translate.
    if (category == std::generic_category() || category == std::system_category()) {
      return os_error(error.code()).message();
    }
    return error.what();
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    // Anything not derived from std::exception has no description to read.
    return "unknown error";
  }
}

}  // namespace brelvix::platform
