// A news server's reply, whole, as the news check reads it: the HTTP envelope, then the
// tagged version and address.
#include "app/shell/news_reply.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string response(reinterpret_cast<const char*>(data), size);
  if (const auto body = NewsReply::Body(response)) {
    const NewsReply::Values values = NewsReply::Parse(*body);
    if (!values.address.empty() && values.address.rfind("http", 0) != 0) __builtin_trap();
  }
  NewsReply::Parse(response);
  return 0;
}
