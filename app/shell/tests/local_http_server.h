/*
 * Runs a one-thread HTTP responder: the constructor binds and starts the thread, which accepts a
 * connection, reads the request headers, records them and sends the current reply. Connections are
 * handled one after another. The test thread and the server thread share the reply and the request
 * list under one mutex, and an atomic flag ends the loop.
 */
#pragma once

// A tiny HTTP server on 127.0.0.1 for the news and update tests: it answers each
// request with the reply set for it, or holds the connection open without answering
// (a slow server) until the test ends. Loopback only.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ShellTesting {

class cLocalHttpServer {
 public:
  cLocalHttpServer() {
    mListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port, which getsockname reads back below. If bind or
    // listen fails, mPort stays 0 and no thread starts.
    address.sin_port = 0;
    if (::bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(mListener, 8) != 0)
      return;
    socklen_t length = sizeof address;
    ::getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length);
    mPort = ntohs(address.sin_port);
    mThread = std::thread([this] { Serve(); });
  }
  // The thread is joined before the listener closes, because Serve still polls that descriptor.
  ~cLocalHttpServer() {
    mStop = true;
    if (mThread.joinable()) mThread.join();
    if (mListener >= 0) ::close(mListener);
  }

  int Port() const { return mPort; }
  std::string Address() const { return "127.0.0.1:" + std::to_string(mPort); }
  // The whole reply (status line, headers, body); an empty one holds the line silent.
  void SetReply(const std::string& reply) {
    std::lock_guard<std::mutex> guard(mMutex);
    mReply = reply;
  }
  static std::string Ok(const std::string& body) {
    return "HTTP/1.0 200 OK\r\nContent-Type: text/html\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\n\r\n" + body;
  }
  std::vector<std::string> Requests() const {
    std::lock_guard<std::mutex> guard(mMutex);
    return mRequests;
  }

 private:
  void Serve() {
    std::vector<int> held;
    while (!mStop) {
      pollfd entry{mListener, POLLIN, 0};
      // The 20 ms timeout bounds how long a stop request goes unnoticed while no client connects.
      if (::poll(&entry, 1, 20) <= 0) continue;
      const int client = ::accept4(mListener, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string request;
      char buffer[512];
      // Reading ends at the blank line after the headers, so a body is not waited for. If the
      // client hangs up early, the partial text is still recorded.
      while (request.find("\r\n\r\n") == std::string::npos && !mStop) {
        pollfd in{client, POLLIN, 0};
        if (::poll(&in, 1, 20) <= 0) continue;
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        request.append(buffer, static_cast<size_t>(n));
      }
      std::string reply;
      {
        // Copying the reply here keeps the lock free during the send; a later SetReply affects
        // only later requests.
        std::lock_guard<std::mutex> guard(mMutex);
        mRequests.push_back(request);
        reply = mReply;
      }
      if (reply.empty()) {
        held.push_back(client);   // slow: never answered
        continue;
      }
      size_t sent = 0;
      while (sent < reply.size()) {
        // MSG_NOSIGNAL turns a client that has gone away into an error return instead of a SIGPIPE
        // that would end the test process.
        const ssize_t n = ::send(client, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::close(client);
    }
    for (int client : held) ::close(client);
  }

  int mListener = -1;
  int mPort = 0;
  std::atomic<bool> mStop{false};
  std::thread mThread;
  mutable std::mutex mMutex;
  std::string mReply;
  std::vector<std::string> mRequests;
};

}  // namespace ShellTesting
