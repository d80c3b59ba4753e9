#include "app/shell/news_reply.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

namespace NewsReply {
namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The number "%d" would read (leading white space allowed), range-checked.
std::optional<uint32_t> ReadNumber(const std::string& text) {
  size_t at = 0;
  while (at < text.size() && IsSpace(text[at])) ++at;
  size_t end = at;
  if (end < text.size() && (text[end] == '-' || text[end] == '+')) ++end;
  const size_t digits = end;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9' && end - digits < 12) ++end;
  if (end == digits) return std::nullopt;
  errno = 0;
  const long long value = std::strtoll(text.substr(at, end - at).c_str(), nullptr, 10);
  if (errno == ERANGE || value < INT_MIN || value > INT_MAX) return std::nullopt;
  return static_cast<uint32_t>(static_cast<int32_t>(value));
}

// The text between a start tag and its end ("</tag>", else the first "/>" after the
// start tag), when the end lies at least the tag's length after the tag's start.
std::optional<std::string> TagValue(const std::string& text, const std::string& tag) {
  const std::string open = "<" + tag + ">";
  const size_t start = text.find(open);
  if (start == std::string::npos) return std::nullopt;
  size_t end = text.find("</" + tag + ">");
  if (end == std::string::npos) end = text.find("/>", start);
  if (end == std::string::npos || end < start + open.size()) return std::nullopt;
  return text.substr(start + open.size(), end - start - open.size());
}

std::string Trimmed(const std::string& text) {
  size_t from = 0, to = text.size();
  while (from < to && IsSpace(text[from])) ++from;
  while (to > from && IsSpace(text[to - 1])) --to;
  return text.substr(from, to - from);
}

// Only web pages go to the browser: a reply cannot make the desktop open a file or run
// another scheme's handler.
bool IsWebAddress(const std::string& address) {
  const bool http = address.rfind("http://", 0) == 0;
  const bool https = address.rfind("https://", 0) == 0;
  if (!http && !https) return false;
  const size_t hostStart = http ? 7 : 8;
  if (address.size() <= hostStart || address[hostStart] == '/') return false;
  for (unsigned char c : address) {
    if (c <= 0x20 || c == 0x7F || c == '"' || c == '<' || c == '>' || c == '\\') return false;
  }
  return address.size() <= 2048;
}

}  // namespace

Values Parse(const std::string& received) {
  Values values;
  const std::string body = received.substr(0, kBodyLimit);
  if (const auto text = TagValue(body, "URLVersion")) {
    if (const auto number = ReadNumber(*text)) values.version = *number;
  }
  if (const auto text = TagValue(body, "ReplyURL")) {
    const std::string address = Trimmed(*text);
    if (IsWebAddress(address)) values.address = address;
  }
  return values;
}

size_t BodyStart(const std::string& received) {
  const size_t end = received.find("\r\n\r\n");
  return end == std::string::npos ? std::string::npos : end + 4;
}

std::optional<std::string> Body(const std::string& response) {
  const size_t start = BodyStart(response);
  if (start == std::string::npos || start > kHeaderLimit) return std::nullopt;
  // "HTTP/1.x 200 ..." only; anything else carries no news.
  const size_t space = response.find(' ');
  if (response.compare(0, 5, "HTTP/") != 0 || space == std::string::npos || space > 16 ||
      response.compare(space + 1, 3, "200") != 0 || (response.size() > space + 4 && response[space + 4] != ' ' &&
                                                     response[space + 4] != '\r'))
    return std::nullopt;
  return response.substr(start, kBodyLimit);
}

}  // namespace NewsReply
