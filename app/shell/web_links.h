#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <sys/socket.h>

// The program's talk with the maker's web server (news, feedback and update queries)
// and the web and help links. Hosts come from the profile (section "Settings": "WebServer"
// for news, feedback, updates and the product pages, "ForumServer" for the forums), each
// "host" or "host:port"; an empty or malformed value means no server, and nothing is
// sent. Nothing here ever shows an error.
namespace WebLinks {

inline constexpr const char* kProgramVersion = "2.5.3";
inline constexpr uint32_t kNoVersion = 4294967295u;   // as NewsReply::kNoVersion
inline constexpr int kNoNetwork = 1222;          // no server configured or reachable
inline constexpr int kTimedOut = 12002;          // the server did not answer in time
inline constexpr int kRequestFailed = 12030;     // the connection broke off
inline constexpr size_t kReplyLimit = 4096;      // reply bytes read at most
// How long a query may take in all (tests shorten it).
inline int sQueryTimeoutMilliseconds = 5000;

struct Server {
  std::string host;
  uint16_t port = 80;
  bool valid() const { return !host.empty(); }
};

// "host" or "host:port" (letters, digits, '.', '-'; port 1..65535); anything else gives
// an invalid server.
Server ParseServer(const QString& text);
Server WebServer();     // from the profile
Server ForumServer();

// The version rule: "2.5.3" -> 2.5.0003.0.
QString VersionText(const char* version = kProgramVersion);
// The six query items joined with '&'.
std::string QueryItems(uint32_t cameraSerial, int cameraCount);

struct Reply {
  uint32_t version = kNoVersion;
  QString address;   // http or https only; anything else is dropped
};
// Parses the body of a reply (at most kReplyLimit bytes are looked at).
Reply ParseReply(const std::string& body);

// Name lookup: the addresses of a host, each ready for connect(); empty when the name
// is not known. The system's resolver unless replaced (tests give a slow one); it runs
// on a thread of its own, which the query leaves behind when it outlasts the query's
// limit. An address written in numbers is read without it. SetResolver returns the
// previous one; an empty one puts the system's back.
struct Address {
  sockaddr_storage storage{};
  socklen_t length = 0;
};
using Resolver = std::function<std::vector<Address>(const std::string& host, uint16_t port)>;
Resolver SetResolver(Resolver resolver);

// One GET of path from server, lookup included, within sQueryTimeoutMilliseconds; result 0 with the body, kNoNetwork when the server is not
// set or cannot be reached, kTimedOut, kRequestFailed. Replies other than status 200 give
// 0 with an empty body. The body is cut at kReplyLimit bytes.
int HttpGet(const Server& server, const std::string& path, std::string& body);

// QueryNewsUrl and QueryFeedbackUrl: one query and its parse; the result as HttpGet's.
int QueryNewsUrl(uint32_t& version, QString& address);
// The same against a server read beforehand (the query threads never touch the profile
// themselves: the profile and the clock's zone belong to the user-interface thread).
int QueryNewsUrl(const Server& server, uint32_t& version, QString& address);
int QueryFeedbackUrl(uint32_t& version, QString& address);
int QueryFeedbackUrl(const Server& server, uint32_t& version, QString& address);

// Profile values of the news check.
bool CheckNewsSetting();
void SetCheckNewsSetting(bool on);
uint32_t LatestNewsVersion();
void StoreLatestNewsVersion(uint32_t version);

// Web addresses of the menu commands; empty when the host is not set.
QUrl UpdatePage();
QUrl HomePage();
QUrl CommandPage(int command);   // the Community menu's four pages
// The program's help index: "Help/lm-index.html" in the program's folder (a build), else
// where an install puts it beside the program (../share/lumetra/Help); the first of them
// when neither exists.
QUrl HelpIndex(const QString& programFolder);

// Hands the address to the desktop's URL handler; errors are ignored. Tests replace the
// handler (an empty one puts the desktop's back); returns the previous one.
using Opener = std::function<void(const QUrl&)>;
Opener SetOpener(Opener opener);
void Open(const QUrl& url);

}  // namespace WebLinks
