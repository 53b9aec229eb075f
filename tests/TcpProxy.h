#pragma once
// A TCP proxy on 127.0.0.1 for a test: forwards every connection to a port of
// 127.0.0.1 until stall() is called; from then on it accepts and keeps every
// connection open but forwards nothing, as a network that swallows packets
// does (the client's data is acknowledged, no answer ever comes). Its thread
// ends with the object.

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

class TcpProxy {
public:
    // 0 when it could not listen.
    int start(int target) {
        target_ = target;
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listener_, 16) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            return 0;
        }
        thread_ = std::thread([this] { loop(); });
        return ntohs(a.sin_port);
    }

    void stall() { stalled_ = true; }
    void resume() { stalled_ = false; }

    ~TcpProxy() {
        done_ = true;
        if (thread_.joinable()) {
            thread_.join();
        }
        for (const Pair& p : pairs_) {
            ::close(p.client);
            ::close(p.server);
        }
        if (listener_ >= 0) {
            ::close(listener_);
        }
    }

private:
    struct Pair {
        int client;
        int server;
        bool open = true;
    };

    void loop() {
        while (!done_) {
            std::vector<pollfd> fds{{listener_, POLLIN, 0}};
            if (!stalled_) {
                for (const Pair& p : pairs_) {
                    // A closed pair keeps its places with fds poll leaves alone.
                    fds.push_back({p.open ? p.client : -1, POLLIN, 0});
                    fds.push_back({p.open ? p.server : -1, POLLIN, 0});
                }
            }
            if (::poll(fds.data(), fds.size(), 50) <= 0) {
                continue;
            }
            if (fds[0].revents & POLLIN) {
                const int client = ::accept(listener_, nullptr, nullptr);
                const int server = ::socket(AF_INET, SOCK_STREAM, 0);
                sockaddr_in a{};
                a.sin_family = AF_INET;
                a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
                a.sin_port = htons(quint16(target_));
                if (client >= 0 && server >= 0 &&
                    ::connect(server, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
                    pairs_.push_back({client, server, true});
                } else {
                    ::close(client);
                    ::close(server);
                }
            }
            for (size_t i = 1; i < fds.size(); ++i) {
                if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) {
                    continue;
                }
                Pair& p = pairs_[(i - 1) / 2];
                const int from = fds[i].fd;
                const int to = from == p.client ? p.server : p.client;
                char buffer[65536];
                const ssize_t n = ::read(from, buffer, sizeof buffer);
                if (n > 0) {
                    forward(to, buffer, n);
                } else {
                    ::shutdown(to, SHUT_RDWR);
                    ::shutdown(from, SHUT_RDWR);
                    p.open = false;
                }
            }
        }
    }

    // Writes all of `data` unless the peer has gone or the proxy is ending: a
    // peer that has closed raises no SIGPIPE, and one that reads nothing
    // never keeps the proxy's thread (and so its destructor) waiting.
    void forward(int to, const char* data, ssize_t n) {
        ssize_t done = 0;
        while (done < n && !done_) {
            const ssize_t w =
                ::send(to, data + done, size_t(n - done), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (w > 0) {
                done += w;
            } else if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
                pollfd out{to, POLLOUT, 0};
                ::poll(&out, 1, 50);
            } else {
                return;
            }
        }
    }

    int target_ = 0;
    int listener_ = -1;
    std::thread thread_;
    std::vector<Pair> pairs_;
    std::atomic<bool> stalled_{false};
    std::atomic<bool> done_{false};
};
