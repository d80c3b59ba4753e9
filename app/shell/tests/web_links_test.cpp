// The news, feedback and update queries against a local HTTP server on 127.0.0.1 (good,
// malformed, oversized, hostile and slow replies), the reply parsing and the web links.
#include "app/shell/command_ids.h"
#include "app/shell/profile.h"
#include "app/shell/tests/local_http_server.h"
#include "app/shell/web_links.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace {

using ShellTesting::cLocalHttpServer;

// The profile lives in a folder of the test's own.
class WebLinksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(mProfile.isValid());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, mProfile.path());
    mTimeout = WebLinks::sQueryTimeoutMilliseconds;
  }
  void TearDown() override {
    WebLinks::sQueryTimeoutMilliseconds = mTimeout;
    WebLinks::SetOpener({});
    WebLinks::SetResolver({});
  }
  static void SetServer(const QString& value) { ShellProfile()->setValue("Settings/WebServer", value); }

  QTemporaryDir mProfile;
  int mTimeout = 0;
};

TEST(WebLinksParsing, RepliesAreReadDefensively) {
  struct Case {
    const char* body;
    uint32_t version;
    const char* address;
  };
  const Case cases[] = {
      {"<URLVersion>13</URLVersion><ReplyURL>http://news.test/a</ReplyURL>", 13, "http://news.test/a"},
      {"<ReplyURL>\r\n   http://news.test/b \n</ReplyURL>", WebLinks::kNoVersion, "http://news.test/b"},
      {"<URLVersion>7/>", 7, ""},
      {"<URLVersion></URLVersion>", WebLinks::kNoVersion, ""},
      {"<URLVersion>seven</URLVersion>", WebLinks::kNoVersion, ""},
      {"<URLVersion>99999999999</URLVersion>", WebLinks::kNoVersion, ""},   // beyond what "%d" holds
      {"<URLVersion>-1</URLVersion>", WebLinks::kNoVersion, ""},
      {"</URLVersion>5<URLVersion>", WebLinks::kNoVersion, ""},                // end before start
      {"<ReplyURL>file:///etc/passwd</ReplyURL>", WebLinks::kNoVersion, ""},  // not a web page
      {"<ReplyURL>javascript:alert(1)</ReplyURL>", WebLinks::kNoVersion, ""},
      {"<ReplyURL>https://news.test/c?x=1&y=2</ReplyURL>", WebLinks::kNoVersion, "https://news.test/c?x=1&y=2"},
      {"", WebLinks::kNoVersion, ""},
      {"garbage \x01\xff<<>>", WebLinks::kNoVersion, ""},
  };
  for (const Case& c : cases) {
    const WebLinks::Reply reply = WebLinks::ParseReply(c.body);
    EXPECT_EQ(reply.version, c.version) << c.body;
    EXPECT_EQ(reply.address.toStdString(), c.address) << c.body;
  }
  // Tags beyond the first 4096 bytes are not looked at.
  const std::string late = std::string(5000, ' ') + "<URLVersion>3</URLVersion>";
  EXPECT_EQ(WebLinks::ParseReply(late).version, WebLinks::kNoVersion);
}

TEST(WebLinksParsing, VersionTextAndServers) {
  EXPECT_EQ(WebLinks::VersionText("2.5.3").toStdString(), "2.5.0003.0");
  EXPECT_EQ(WebLinks::VersionText("Build 1.2.3.4").toStdString(), "1.2.0003.4");
  EXPECT_EQ(WebLinks::VersionText("").toStdString(), "0.0.0000.0");
  const std::string items = WebLinks::QueryItems(0, 0);
  EXPECT_EQ(items.rfind("camera_serial=0&software_version=2.5.0003.0&software_type=Lumetra&camera_count=0&", 0), 0u)
      << items;
  EXPECT_NE(items.find("&operating_system="), std::string::npos);
  EXPECT_EQ(items.substr(items.size() - 20), "&software_numbits=64");

  struct Case {
    const char* text;
    const char* host;
    int port;
  };
  const Case cases[] = {{"news.example", "news.example", 80}, {" 127.0.0.1:8080 ", "127.0.0.1", 8080},
                        {"", "", 80},  {"host:0", "", 80}, {"host:70000", "", 80},
                        {"a b", "", 80}, {"evil/path", "", 80}, {"-x", "", 80}, {"host:", "", 80}};
  for (const Case& c : cases) {
    const WebLinks::Server server = WebLinks::ParseServer(c.text);
    EXPECT_EQ(server.host, c.host) << c.text;
    if (server.valid()) EXPECT_EQ(server.port, c.port) << c.text;
  }
}

TEST_F(WebLinksTest, QueriesGoOnlyToTheConfiguredServer) {
  cLocalHttpServer server;
  ASSERT_GT(server.Port(), 0);
  uint32_t version = 0;
  QString address = "x";
  // No server set: nothing is sent.
  EXPECT_EQ(WebLinks::QueryNewsUrl(version, address), WebLinks::kNoNetwork);
  EXPECT_EQ(version, WebLinks::kNoVersion);
  EXPECT_TRUE(address.isEmpty());
  EXPECT_TRUE(server.Requests().empty());

  SetServer(QString::fromStdString(server.Address()));
  server.SetReply(cLocalHttpServer::Ok("<html><URLVersion> 13 </URLVersion>\n<ReplyURL>\n http://news.test/13 \n</ReplyURL>"));
  ASSERT_EQ(WebLinks::QueryNewsUrl(version, address), 0);
  EXPECT_EQ(version, 13u);
  EXPECT_EQ(address, "http://news.test/13");
  ASSERT_EQ(server.Requests().size(), 1u);
  const std::string request = server.Requests().front();
  EXPECT_EQ(request.rfind("GET /update/news/query_url.cgi?camera_serial=0&software_version=2.5.0003.0&", 0), 0u)
      << request;
  EXPECT_NE(request.find("User-Agent: Quorvane Lumetra software_version=2.5.0003.0\r\n"), std::string::npos);

  ASSERT_EQ(WebLinks::QueryFeedbackUrl(version, address), 0);
  EXPECT_EQ(server.Requests().back().rfind("GET /update/feedback/query_url.cgi?", 0), 0u);

  // Malformed, refused, oversized and hostile replies carry nothing.
  struct Case {
    std::string reply;
    const char* what;
  };
  const Case cases[] = {
      {cLocalHttpServer::Ok("no tags at all"), "no tags"},
      {"HTTP/1.0 404 Not Found\r\n\r\n<URLVersion>9</URLVersion>", "not found"},
      {"nonsense without headers", "no HTTP"},
      {"HTTP/1.0 200 OK\r\nX: " + std::string(20000, 'a') + "\r\n\r\n<URLVersion>9</URLVersion>", "huge headers"},
      {cLocalHttpServer::Ok(std::string(8000, 'z') + "<URLVersion>9</URLVersion>"), "tags beyond the cut"},
      {cLocalHttpServer::Ok("<ReplyURL>file:///etc/shadow</ReplyURL>"), "a local file"},
  };
  for (const Case& c : cases) {
    server.SetReply(c.reply);
    EXPECT_EQ(WebLinks::QueryNewsUrl(version, address), 0) << c.what;
    EXPECT_EQ(version, WebLinks::kNoVersion) << c.what;
    EXPECT_TRUE(address.isEmpty()) << c.what;
  }
}

// The limit is the server's to use up: its address, written in numbers, asks no name
// server (a lookup thread started late on a busy machine once took the whole limit).
TEST_F(WebLinksTest, ASlowOrAbsentServerTimesOut) {
  WebLinks::SetResolver([](const std::string& host, uint16_t) {
    ADD_FAILURE() << "a name lookup for " << host;
    return std::vector<WebLinks::Address>{};
  });
  cLocalHttpServer server;
  SetServer(QString::fromStdString(server.Address()));
  server.SetReply("");   // holds the line without answering
  WebLinks::sQueryTimeoutMilliseconds = 200;
  uint32_t version = 0;
  QString address;
  EXPECT_EQ(WebLinks::QueryNewsUrl(version, address), WebLinks::kTimedOut);
  EXPECT_EQ(version, WebLinks::kNoVersion);

  // A port nobody listens on: the connection check fails and nothing is asked.
  int closedPort = 0;
  {
    cLocalHttpServer gone;
    closedPort = gone.Port();
  }
  SetServer(QString("127.0.0.1:%1").arg(closedPort));
  EXPECT_EQ(WebLinks::QueryNewsUrl(version, address), WebLinks::kNoNetwork);
}

// A name server that does not answer: the lookup is part of the query's limit, so the
// query gives up while the lookup still hangs (it is released only after the query
// returned; a query that waited for it would never return before the release).
TEST_F(WebLinksTest, ANameThatDoesNotResolveEndsWithinTheLimit) {
  struct Hang {
    std::mutex mutex;
    std::condition_variable release, enteredSignal;
    bool released = false, entered = false, finished = false;
  };
  auto hang = std::make_shared<Hang>();
  WebLinks::SetResolver([hang](const std::string&, uint16_t) {
    std::unique_lock<std::mutex> guard(hang->mutex);
    hang->entered = true;
    hang->enteredSignal.notify_all();
    // Bounded so that a broken query cannot hold the test for ever.
    hang->release.wait_for(guard, std::chrono::minutes(2), [&] { return hang->released; });
    hang->finished = true;
    return std::vector<WebLinks::Address>{};
  });
  WebLinks::sQueryTimeoutMilliseconds = 200;
  SetServer("news.does-not-resolve.test");
  struct Case { const char* name; bool news; };
  for (const Case& c : {Case{"news", true}, Case{"feedback", false}}) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> guard(hang->mutex);
      hang->entered = false;
    }
    uint32_t version = 0;
    QString address = "stale";
    const int result = c.news ? WebLinks::QueryNewsUrl(version, address) : WebLinks::QueryFeedbackUrl(version, address);
    // On a loaded machine the lookup's thread may start only after the limit ran out.
    std::unique_lock<std::mutex> guard(hang->mutex);
    EXPECT_TRUE(hang->enteredSignal.wait_for(guard, std::chrono::minutes(2), [&] { return hang->entered; }));
    EXPECT_FALSE(hang->finished) << "the query waited for the lookup";
    EXPECT_EQ(result, WebLinks::kNoNetwork);
    EXPECT_EQ(version, WebLinks::kNoVersion);
    EXPECT_TRUE(address.isEmpty());
  }
  {
    std::lock_guard<std::mutex> guard(hang->mutex);
    hang->released = true;
  }
  hang->release.notify_all();

  // The resolver's addresses are the ones connected to.
  cLocalHttpServer server;
  server.SetReply(cLocalHttpServer::Ok("<URLVersion>7</URLVersion><ReplyURL>http://news.test/7</ReplyURL>"));
  WebLinks::sQueryTimeoutMilliseconds = 5000;
  const uint16_t port = static_cast<uint16_t>(server.Port());
  WebLinks::SetResolver([port](const std::string& host, uint16_t asked) {
    EXPECT_EQ(host, "news.example.test");
    EXPECT_EQ(asked, port);
    WebLinks::Address loopback;
    auto* in = reinterpret_cast<sockaddr_in*>(&loopback.storage);
    in->sin_family = AF_INET;
    in->sin_port = htons(asked);
    in->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    loopback.length = sizeof(sockaddr_in);
    return std::vector<WebLinks::Address>{loopback};
  });
  SetServer(QString("news.example.test:%1").arg(port));
  uint32_t version = 0;
  QString address;
  EXPECT_EQ(WebLinks::QueryNewsUrl(version, address), 0);
  EXPECT_EQ(version, 7u);
  EXPECT_EQ(address, "http://news.test/7");
}

TEST_F(WebLinksTest, LinksOpenThroughTheDesktopHandler) {
  std::vector<QUrl> opened;
  WebLinks::SetOpener([&](const QUrl& url) { opened.push_back(url); });
  // No host set: nothing opens.
  WebLinks::Open(WebLinks::UpdatePage());
  EXPECT_TRUE(opened.empty());

  SetServer("www.maker.test");
  ShellProfile()->setValue("Settings/ForumServer", "forum.maker.test:8080");
  WebLinks::Open(WebLinks::UpdatePage());
  WebLinks::Open(WebLinks::CommandPage(ShellCommands::kAskQuestion));
  WebLinks::Open(WebLinks::CommandPage(ShellCommands::kTutorials));
  WebLinks::Open(WebLinks::CommandPage(ShellCommands::kCatalog));
  WebLinks::Open(WebLinks::CommandPage(ShellCommands::kForums));
  WebLinks::Open(WebLinks::HelpIndex("/opt/lumetra"));
  ASSERT_EQ(opened.size(), 6u);
  EXPECT_EQ(opened[0].toString().toStdString(),
            "http://www.maker.test/update/index.html?user_version=2.5.0003.0&user_product=Lumetra");
  EXPECT_EQ(opened[1].toString().toStdString(), "http://forum.maker.test:8080/forum/ubbthreads.php?ubb=postlist&Board=56");
  EXPECT_EQ(opened[2].toString().toStdString(), "http://www.maker.test/helivex/products/lumetra/videos.html");
  EXPECT_EQ(opened[3].toString().toStdString(), "http://www.maker.test/helivex/products/overview.html");
  EXPECT_EQ(opened[4].toString().toStdString(), "http://forum.maker.test:8080/ubbthreads.php?Cat=0&C=8");
  EXPECT_EQ(opened[5].toLocalFile().toStdString(), "/opt/lumetra/Help/lm-index.html");

  // A handler that throws changes nothing for the caller.
  WebLinks::SetOpener([](const QUrl&) { throw 1; });
  WebLinks::Open(WebLinks::UpdatePage());
}

// The help index of a build lies beside the program; an installed program finds it
// where the install put it.
TEST_F(WebLinksTest, HelpIndexBesideTheProgramOrWhereItWasInstalled) {
  QTemporaryDir prefix;
  const QString bin = prefix.filePath("bin");
  ASSERT_TRUE(QDir().mkpath(bin));
  EXPECT_EQ(WebLinks::HelpIndex(bin).toLocalFile(), bin + "/Help/lm-index.html") << "none: the first place";
  const QString installed = prefix.filePath("share/lumetra/Help");
  ASSERT_TRUE(QDir().mkpath(installed));
  QFile(installed + "/lm-index.html").open(QIODevice::WriteOnly);
  EXPECT_EQ(WebLinks::HelpIndex(bin).toLocalFile(), installed + "/lm-index.html");
  ASSERT_TRUE(QDir().mkpath(bin + "/Help"));
  QFile(bin + "/Help/lm-index.html").open(QIODevice::WriteOnly);
  EXPECT_EQ(WebLinks::HelpIndex(bin).toLocalFile(), bin + "/Help/lm-index.html");
}

TEST_F(WebLinksTest, NewsSettingsKeepTheirValues) {
  EXPECT_TRUE(WebLinks::CheckNewsSetting());
  EXPECT_EQ(WebLinks::LatestNewsVersion(), 0u);
  WebLinks::StoreLatestNewsVersion(WebLinks::kNoVersion);
  EXPECT_EQ(WebLinks::LatestNewsVersion(), WebLinks::kNoVersion);
  ShellProfile()->setValue("Settings/LatestNewsVersion", "rubbish");
  EXPECT_EQ(WebLinks::LatestNewsVersion(), 0u);
  WebLinks::SetCheckNewsSetting(false);
  EXPECT_FALSE(WebLinks::CheckNewsSetting());
}

}  // namespace
