#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

// The bytes of a news or feedback reply, read without trusting them: the HTTP envelope
// and the two tagged values. Free of the toolkit, so a fuzzer can drive it alone.
namespace NewsReply {

inline constexpr uint32_t kNoVersion = 4294967295u;
inline constexpr size_t kBodyLimit = 4096;     // body bytes looked at
inline constexpr size_t kHeaderLimit = 8192;   // a longer head is refused

struct Values {
  uint32_t version = kNoVersion;
  std::string address;   // an http or https address without spaces or control bytes, or empty
};

// The values of a reply body; only the first kBodyLimit bytes count.
Values Parse(const std::string& body);

// The body of an HTTP response with status 200, cut at kBodyLimit; nothing for any other
// status, a missing or oversized head, or bytes that are no HTTP response.
std::optional<std::string> Body(const std::string& response);

// Where the body starts (after the blank line), or npos while the head is incomplete.
size_t BodyStart(const std::string& received);

}  // namespace NewsReply
