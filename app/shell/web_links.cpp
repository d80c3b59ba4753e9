/*
 * Asks a server over plain HTTP for a version number and a page address, and builds and opens web
 * and help links. A query runs from Query into HttpGet, which sets one deadline and hands it to
 * Connect, Resolve and each poll, so lookup, connecting, sending and receiving share a single
 * limit; the body then goes through ParseReply. Servers read from the profile pass through
 * ParseServer, and one that is not valid yields neither a query nor a link. The replaceable
 * resolver and opener are globals, each copied under its own mutex and called after it is
 * released.
 */
#include "app/shell/web_links.h"

#include "app/shell/command_ids.h"
#include "app/shell/news_reply.h"
#include "app/shell/profile.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtGui/QDesktopServices>

#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <optional>

namespace WebLinks {
namespace {

void Log(const char* what) { std::fprintf(stderr, "Lumetra web: %s\n", what); }

// The host is pasted unescaped into the Host header and the links, so only ASCII letters, digits,
// dots and hyphens pass; a space, slash or line break would alter the request. 253 characters is
// the longest a DNS name can be.
bool HostCharactersValid(const QString& host) {
  if (host.isEmpty() || host.size() > 253) return false;
  for (QChar c : host) {
    if (!(c.isLetterOrNumber() && c.unicode() < 128) && c != '.' && c != '-') return false;
  }
  return !host.startsWith('-') && !host.startsWith('.');
}

Server ServerSetting(const char* key) {
  auto profile = ShellProfile();
  return ParseServer(profile->value(QString("Settings/") + key, QString()).toString());
}

// A file descriptor closed on every path out.
struct Socket {
  int fd = -1;
  ~Socket() {
    if (fd >= 0) ::close(fd);
  }
};

using Clock = std::chrono::steady_clock;

// Never negative, because poll takes a negative timeout as "wait for ever". Less than a whole
// millisecond counts as 0.
int RemainingMilliseconds(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, INT_MAX));
}

// True also when poll reports an error or a hang-up, so the caller learns the outcome from its
// next socket call. A signal restarts the wait with only the time that is left.
bool WaitFor(int fd, short events, Clock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, RemainingMilliseconds(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

std::vector<Address> Addresses(const std::string& host, uint16_t port, int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  addrinfo* found = nullptr;
  std::vector<Address> addresses;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return addresses;
  for (addrinfo* a = found; a; a = a->ai_next) {
    // Keeps the copy below within the fixed-size storage.
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    Address address;
    std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
    address.length = a->ai_addrlen;
    addresses.push_back(address);
  }
  ::freeaddrinfo(found);
  return addresses;
}

std::vector<Address> SystemResolve(const std::string& host, uint16_t port) { return Addresses(host, port, 0); }

std::mutex gResolverMutex;
Resolver gResolver;

// The lookup on a thread of its own, waited for until the deadline: a name server that
// does not answer must not hold the query past its limit. A late answer is dropped.
std::optional<std::vector<Address>> Resolve(const Server& server, Clock::time_point deadline) {
  // An address written in numbers asks no name server: it is read at once, so a busy
  // machine's late lookup thread cannot use up the query's limit.
  std::vector<Address> numeric = Addresses(server.host, server.port, AI_NUMERICHOST | AI_NUMERICSERV);
  if (!numeric.empty()) return numeric;
  Resolver resolver;
  {
    std::lock_guard<std::mutex> guard(gResolverMutex);
    // The lookup thread gets its own copy, so SetResolver may replace the global while a lookup is
    // still running.
    resolver = gResolver ? gResolver : Resolver(SystemResolve);
  }
  struct Lookup {
    std::mutex mutex;
    std::condition_variable done;
    std::optional<std::vector<Address>> addresses;
  };
  // Shared by this call and the detached thread: whichever ends last frees it, so a lookup that
  // answers after the deadline still writes to live memory.
  auto lookup = std::make_shared<Lookup>();
  try {
    std::thread([lookup, resolver, host = server.host, port = server.port] {
      std::vector<Address> addresses;
      try {
        // An exception leaving a thread would end the program. A resolver that throws counts as
        // one that found no addresses.
        addresses = resolver(host, port);
      } catch (...) {
      }
      std::lock_guard<std::mutex> guard(lookup->mutex);
      lookup->addresses = std::move(addresses);
      lookup->done.notify_all();
    }).detach();
  } catch (const std::system_error&) {
    return std::nullopt;
  }
  std::unique_lock<std::mutex> guard(lookup->mutex);
  // The predicate covers an answer that arrived before the wait began as well as spurious
  // wake-ups. No value means no answer in time; an empty list means the lookup answered with
  // nothing.
  if (!lookup->done.wait_until(guard, deadline, [&] { return lookup->addresses.has_value(); })) return std::nullopt;
  return std::move(lookup->addresses);
}

// Connects within the deadline, lookup included; -1 when no address of the server takes
// the connection in time.
int Connect(const Server& server, Clock::time_point deadline) {
  const std::optional<std::vector<Address>> addresses = Resolve(server, deadline);
  if (!addresses) {
    Log("name lookup timed out");
    return -1;
  }
  // Addresses are tried in the resolver's order against the same deadline, so a silent one can use
  // up the time of those after it.
  for (const Address& address : *addresses) {
    if (RemainingMilliseconds(deadline) == 0) break;
    const int family = address.storage.ss_family;
    // Non-blocking, so that connect returns at once with EINPROGRESS and the waiting is done by
    // poll, which knows the deadline.
    const int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) continue;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address.storage), address.length) == 0) return fd;
    int error = errno;
    if (error == EINPROGRESS && WaitFor(fd, POLLOUT, deadline)) {
      socklen_t length = sizeof error;
      // A failed connection also wakes the poll; only SO_ERROR tells whether it was really made.
      if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) == 0 && error == 0) return fd;
    }
    ::close(fd);
  }
  return -1;
}

std::mutex gOpenerMutex;
Opener gOpener;

// Both outputs are reset first, so a failure never leaves old values behind. A result of 0 does
// not promise content: an ignored reply also gives 0, with kNoVersion and an empty address.
int Query(const Server& server, const char* kind, uint32_t& version, QString& address) {
  version = kNoVersion;
  address.clear();
  const std::string path = std::string("/update/") + kind + "/query_url.cgi?" + QueryItems(0, 0);
  std::string body;
  const int result = HttpGet(server, path, body);
  if (result != 0) return result;
  const Reply reply = ParseReply(body);
  version = reply.version;
  address = reply.address;
  return 0;
}

}  // namespace

// Reads "host" or "host:port", with port 80 when none is given. Any error returns the untouched
// default server: "host:70000" fails the range check, and "host:" fails because no digits follow
// the colon.
Server ParseServer(const QString& text) {
  Server server;
  const QString trimmed = text.trimmed();
  QString host = trimmed;
  int port = 80;
  const int colon = static_cast<int>(trimmed.lastIndexOf(':'));
  if (colon >= 0) {
    host = trimmed.left(colon);
    bool ok = false;
    const QString digits = trimmed.mid(colon + 1);
    // More than five digits cannot be a port; ok then stays false and the text is refused.
    port = digits.size() <= 5 ? digits.toInt(&ok) : 0;
    if (!ok || port < 1 || port > 65535) return server;
  }
  if (!HostCharactersValid(host)) return server;
  server.host = host.toStdString();
  server.port = static_cast<uint16_t>(port);
  return server;
}

Server WebServer() { return ServerSetting("WebServer"); }
Server ForumServer() { return ServerSetting("ForumServer"); }

QString VersionText(const char* version) {
  const std::string text = version ? version : "";
  // From the end: three dots and then a space mark where the version starts.
  size_t from = 0;
  int count = 0;
  for (size_t i = text.size(); i-- > 0;) {
    if ((count < 3 && text[i] == '.') || (count == 3 && text[i] == ' ')) ++count;
    if (count == 4) {
      from = i;
      break;
    }
  }
  int numbers[4] = {0, 0, 0, 0};
  std::sscanf(text.c_str() + from, "%d.%d.%d.%d", &numbers[0], &numbers[1], &numbers[2], &numbers[3]);
  return QString::asprintf("%d.%d.%04d.%d", numbers[0], numbers[1], numbers[2], numbers[3]);
}

std::string QueryItems(uint32_t cameraSerial, int cameraCount) {
  utsname system{};
  // No Windows version to name: the system is "unknown", 64-bit when it can be asked.
  const std::string os = std::string("operating_system=unknown") + (::uname(&system) == 0 ? "_64" : "");
  return "camera_serial=" + std::to_string(cameraSerial) + "&software_version=" + VersionText().toStdString() +
         "&software_type=Lumetra&camera_count=" + std::to_string(cameraCount) + "&" + os + "&software_numbits=64";
}

Reply ParseReply(const std::string& received) {
  const NewsReply::Values values = NewsReply::Parse(received);
  Reply reply;
  reply.version = values.version;
  reply.address = QString::fromLocal8Bit(values.address.data(), static_cast<qsizetype>(values.address.size()));
  // Logged only when the tag is present but no address came out; a reply without the tag stays
  // quiet.
  if (values.address.empty() && received.substr(0, kReplyLimit).find("<ReplyURL>") != std::string::npos)
    Log("reply address refused (not a web page)");
  return reply;
}

// Returns 0 with an empty body when the server answered with something unusable; the other codes
// mean that no complete exchange took place.
int HttpGet(const Server& server, const std::string& path, std::string& body) {
  body.clear();
  if (!server.valid()) return kNoNetwork;
  const auto deadline = Clock::now() + std::chrono::milliseconds(sQueryTimeoutMilliseconds);
  Socket socket;
  socket.fd = Connect(server, deadline);
  if (socket.fd < 0) {
    Log("server not reachable");
    return kNoNetwork;
  }
  // HTTP/1.0 with "Connection: close" lets the end of the connection mark the end of the reply,
  // which the loop below sees as recv returning 0.
  const std::string request = "GET " + path + " HTTP/1.0\r\nHost: " + server.host +
                              "\r\nUser-Agent: Quorvane Lumetra software_version=" + VersionText().toStdString() +
                              "\r\nConnection: close\r\n\r\n";
  size_t sent = 0;
  while (sent < request.size()) {
    if (!WaitFor(socket.fd, POLLOUT, deadline)) return kTimedOut;
    // Without MSG_NOSIGNAL, a server that has already closed the connection would raise SIGPIPE
    // and end the program.
    const ssize_t n = ::send(socket.fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno != EAGAIN && errno != EINTR) return kRequestFailed;
    if (n > 0) sent += static_cast<size_t>(n);
  }
  std::string received;
  size_t bodyStart = std::string::npos;
  char chunk[260];
  for (;;) {
    // Checked before each read, so the body can pass the limit by less than one chunk.
    if (bodyStart != std::string::npos && received.size() - bodyStart >= kReplyLimit) {
      Log("reply cut at 4096 bytes");
      break;
    }
    if (!WaitFor(socket.fd, POLLIN, deadline)) {
      Log("reply timed out");
      return kTimedOut;
    }
    const ssize_t n = ::recv(socket.fd, chunk, sizeof chunk, 0);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EAGAIN || errno == EINTR) continue;
      return kRequestFailed;
    }
    received.append(chunk, static_cast<size_t>(n));
    if (bodyStart == std::string::npos) {
      // The whole buffer is searched again after each read, as the end of the head may be split
      // between two chunks.
      bodyStart = NewsReply::BodyStart(received);
      if (bodyStart == std::string::npos && received.size() > NewsReply::kHeaderLimit) {
        Log("reply head too long; ignored");
        return 0;
      }
    }
  }
  const std::optional<std::string> content = NewsReply::Body(received);
  if (!content) {
    Log("reply not a plain 200 answer; ignored");
    return 0;
  }
  body = *content;
  return 0;
}

int QueryNewsUrl(uint32_t& version, QString& address) { return Query(WebServer(), "news", version, address); }
int QueryNewsUrl(const Server& server, uint32_t& version, QString& address) {
  return Query(server, "news", version, address);
}
int QueryFeedbackUrl(uint32_t& version, QString& address) { return Query(WebServer(), "feedback", version, address); }
int QueryFeedbackUrl(const Server& server, uint32_t& version, QString& address) {
  return Query(server, "feedback", version, address);
}

bool CheckNewsSetting() { return ShellProfile()->value("Settings/CheckNews", 1).toInt() != 0; }

void SetCheckNewsSetting(bool on) { ShellProfile()->setValue("Settings/CheckNews", on ? 1 : 0); }

uint32_t LatestNewsVersion() {
  bool ok = false;
  const qulonglong value = ShellProfile()->value("Settings/LatestNewsVersion", 0).toULongLong(&ok);
  // Unreadable or too large a value counts as 0, while kNoVersion itself is accepted and survives
  // being stored.
  return ok && value <= kNoVersion ? static_cast<uint32_t>(value) : 0;
}

void StoreLatestNewsVersion(uint32_t version) {
  ShellProfile()->setValue("Settings/LatestNewsVersion", static_cast<qulonglong>(version));
}

namespace {
QUrl PageOn(const Server& server, const QString& pathAndQuery) {
  if (!server.valid()) return QUrl();
  const QString port = server.port == 80 ? QString() : QString(":%1").arg(server.port);
  // The three-argument arg() fills all places in one pass, so a percent sign in the path is not
  // taken for a placeholder.
  return QUrl(QString("http://%1%2%3").arg(QString::fromStdString(server.host), port, pathAndQuery));
}
}  // namespace

QUrl UpdatePage() {
  return PageOn(WebServer(), "/update/index.html?user_version=" + VersionText() + "&user_product=Lumetra");
}

QUrl HomePage() { return PageOn(WebServer(), "/"); }

QUrl CommandPage(int command) {
  using namespace ShellCommands;
  switch (command) {
    case kAskQuestion: return PageOn(ForumServer(), "/forum/ubbthreads.php?ubb=postlist&Board=56");
    case kTutorials: return PageOn(WebServer(), "/helivex/products/lumetra/videos.html");
    case kCatalog: return PageOn(WebServer(), "/helivex/products/overview.html");
    case kForums: return PageOn(ForumServer(), "/ubbthreads.php?Cat=0&C=8");
    default: return QUrl();
  }
}

// For a program in /opt/x/bin the second place is /opt/x/share/lumetra/Help. It is used only if
// the index exists there and not beside the program; when neither exists, the link points beside
// the program.
QUrl HelpIndex(const QString& programFolder) {
  const QDir folder(programFolder);
  const QString beside = folder.filePath("Help/lm-index.html");
  const QString installed = QDir::cleanPath(folder.filePath("../share/lumetra/Help/lm-index.html"));
  return QUrl::fromLocalFile(!QFileInfo::exists(beside) && QFileInfo::exists(installed) ? installed : beside);
}

// Hands back the previous resolver so that a caller can restore it; an empty one brings back the
// system lookup.
Resolver SetResolver(Resolver resolver) {
  std::lock_guard<std::mutex> guard(gResolverMutex);
  std::swap(gResolver, resolver);
  return resolver;
}

Opener SetOpener(Opener opener) {
  std::lock_guard<std::mutex> guard(gOpenerMutex);
  std::swap(gOpener, opener);
  return opener;
}

void Open(const QUrl& url) {
  if (!url.isValid() || url.isEmpty()) {
    Log("no address to open (server not set)");
    return;
  }
  Opener opener;
  {
    std::lock_guard<std::mutex> guard(gOpenerMutex);
    // Called on a copy, outside the lock, so an opener may itself call SetOpener without deadlock.
    opener = gOpener;
  }
  try {
    if (opener) {
      opener(url);
    } else {
      QDesktopServices::openUrl(url);
    }
  } catch (...) {
    // Nothing web-related ever bothers the user.
  }
}

}  // namespace WebLinks
