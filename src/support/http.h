#pragma once

// One HTTP GET over libcurl, made afresh for every request with the client's
// defaults: no time limit, no User-Agent, Accept "*/*", redirects followed up
// to 10 in a row, the user's proxy settings and the system's certificate checks.
// The call blocks its thread until the exchange ends.

#include <expected>
#include <string>
#include <string_view>

namespace brelvix::http {

// Where a request failed, each with its fixed description.
enum class FailureKind {
  Builder,   // "builder error": the client or the request could not be set up
  Send,      // "error sending request": no response head arrived
  Redirect,  // "error following redirect": too many redirects or an unusable target
  Decode,    // "error decoding response body": the body could not be read to its end
};

struct Failure {
  FailureKind kind = FailureKind::Builder;
  std::string url;  // the request that failed (Send and Redirect only)

  // "builder error", "error sending request for url (…)", "error following
  // redirect for url (…)" or "error decoding response body".
  std::string description() const;
};

// The failure whose description is "error decoding response body", for callers
// whose reading of a body fails after it has arrived.
inline Failure decode_failure() { return Failure{FailureKind::Decode, {}}; }

struct Response {
  int status = 0;
  // The whole body when the status is in 200..299; empty (never read) otherwise.
  std::string body;
};

// GET `url`. Any status is a response; only the failures of the table above are
// errors. The body of a response whose status lies outside 200..299 is not read.
std::expected<Response, Failure> get(std::string_view url);

// The standard reason phrase of a status code, or nothing.
std::string_view reason_phrase(int status);

// "404 Not Found"; "599 <unknown status code>" for a code without a phrase.
std::string status_text(int status);

inline bool is_success(int status) { return status >= 200 && status <= 299; }

}  // namespace brelvix::http
