// A network link on loopback, for measuring downloads as over a real one: a TCP relay that
// passes every byte on after a one-way delay, at most at a set bandwidth.
//
// Usage: bench_linkemu --map LISTEN_PORT:TARGET_PORT [--map ...] [--delay-ms D] [--mbit B]
//                      [--burst-kib K] [--queue-kib Q]
//
// Each --map listens on 127.0.0.1:LISTEN_PORT and relays every connection to
// 127.0.0.1:TARGET_PORT. Both directions of every connection are a link of their own: what
// the relay reads is cut into pieces of at most the burst size, each piece leaves when the
// link has sent the pieces before it at the bandwidth (a token bucket as deep as one piece)
// and arrives `D` ms later, so a round trip costs 2 × D. --mbit 0 is no bandwidth limit. A
// direction holds at most Q KiB (by default what the link carries during the delay plus
// 1 MiB); beyond that the relay stops reading and TCP holds the sender back, as a router's
// full queue does. The relay accepts a connection at once, so the first bytes sent up a new
// connection wait one round trip more, which the TCP handshake over the link would have cost.
// Prints "ready" once it listens; ends on SIGTERM or SIGINT.
//
// Plain POSIX, one thread: ppoll() with the time to the next piece due.

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
using Nanoseconds = std::int64_t;

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int)
{
    stopRequested = 1;
}

Nanoseconds now()
{
    timespec t {};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return Nanoseconds(t.tv_sec) * 1000000000 + t.tv_nsec;
}

[[noreturn]] void die(const char *what)
{
    std::fprintf(stderr, "bench_linkemu: %s: %s\n", what, std::strerror(errno));
    std::exit(1);
}

struct Settings
{
    std::vector<std::pair<int, int>> maps; // listen port, target port
    Nanoseconds delay = 0;
    double bytesPerSecond = 0; // 0: no limit
    std::size_t burst = 16 * 1024;
    std::size_t queueLimit = 0; // 0: computed from the delay and the bandwidth
};

// One direction of a relayed connection: bytes read from `from`, written to `to` when due.
struct Direction
{
    struct Piece
    {
        Nanoseconds due;
        std::string bytes;
        std::size_t sent = 0;
    };

    int from = -1;
    int to = -1;
    std::deque<Piece> pieces;
    std::size_t queued = 0;
    Nanoseconds linkFree = 0; // when the link has sent every piece taken so far
    bool fromEnded = false; // `from` has no more to read
    bool toShut = false; // the end passed on to `to`
    bool waitingToWrite = false; // the last write would have blocked

    bool done() const { return toShut; }
};

struct Connection
{
    int client = -1;
    int server = -1;
    Direction up; // client to server
    Direction down; // server to client
    bool failed = false;
};

void setNonBlocking(int fd)
{
    const int flags = ::fcntl(fd, F_GETFL);
    ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

// TCP_NODELAY: the relay decides when bytes leave, not Nagle's algorithm.
void setNoDelay(int fd)
{
    const int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
}

int listenOn(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        die("socket");
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0)
        die("bind");
    if (::listen(fd, 64) != 0)
        die("listen");
    setNonBlocking(fd);
    return fd;
}

// A blocking connect on loopback: it is answered at once or refused.
int connectTo(int port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(std::uint16_t(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

class Relay
{
public:
    explicit Relay(const Settings &settings) : s(settings)
    {
        if (s.queueLimit == 0) {
            const double inFlight = s.bytesPerSecond * double(s.delay) / 1e9;
            s.queueLimit = std::size_t(inFlight) + 1024 * 1024;
        }
        for (const auto &[listenPort, targetPort] : s.maps)
            listeners.push_back({listenOn(listenPort), targetPort});
    }

    void run()
    {
        std::vector<char> buffer(64 * 1024);
        while (!stopRequested) {
            std::vector<pollfd> fds;
            std::vector<std::pair<Direction *, short>> owners; // per fd after the listeners
            for (const Listener &l : listeners)
                fds.push_back({l.fd, POLLIN, 0});
            for (const auto &c : connections) {
                for (Direction *d : {&c->up, &c->down}) {
                    if (!d->fromEnded && d->queued < s.queueLimit) {
                        fds.push_back({d->from, POLLIN, 0});
                        owners.push_back({d, POLLIN});
                    }
                    if (d->waitingToWrite) {
                        fds.push_back({d->to, POLLOUT, 0});
                        owners.push_back({d, POLLOUT});
                    }
                }
            }
            timespec timeout {};
            const Nanoseconds due = nextDue();
            const bool anyDue = due != noneDue;
            const Nanoseconds wait = anyDue ? due - now() : 0;
            if (wait > 0) {
                timeout.tv_sec = wait / 1000000000;
                timeout.tv_nsec = wait % 1000000000;
            }
            const int ready = ::ppoll(fds.data(), fds.size(), anyDue ? &timeout : nullptr, nullptr);
            if (ready < 0 && errno != EINTR)
                die("ppoll");
            if (ready > 0) {
                for (std::size_t i = 0; i < listeners.size(); ++i) {
                    if (fds[i].revents & POLLIN)
                        accept(listeners[i]);
                }
                for (std::size_t i = listeners.size(); i < fds.size(); ++i) {
                    const auto &[d, events] = owners[i - listeners.size()];
                    if (fds[i].revents == 0)
                        continue;
                    if (events == POLLIN)
                        take(*d, buffer);
                    else
                        d->waitingToWrite = false;
                }
            }
            for (const auto &c : connections) {
                send(c->up, *c);
                send(c->down, *c);
            }
            closeFinished();
        }
    }

private:
    static constexpr Nanoseconds noneDue = INT64_MAX;

    struct Listener
    {
        int fd;
        int targetPort;
    };

    void accept(const Listener &l)
    {
        for (;;) {
            const int client = ::accept4(l.fd, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0)
                return;
            const int server = connectTo(l.targetPort);
            if (server < 0) {
                ::close(client);
                continue;
            }
            for (int fd : {client, server}) {
                setNonBlocking(fd);
                setNoDelay(fd);
            }
            auto c = std::make_unique<Connection>();
            c->client = client;
            c->server = server;
            c->up.from = c->down.to = client;
            c->up.to = c->down.from = server;
            // The relay answers the client's connect itself: the round trip of the TCP
            // handshake that the link would cost is added before the first bytes go up.
            c->up.linkFree = now() + 2 * s.delay;
            connections.push_back(std::move(c));
        }
    }

    // Reads what `d.from` has, as pieces that leave at the link's pace and arrive after the
    // delay.
    void take(Direction &d, std::vector<char> &buffer)
    {
        const ssize_t n = ::read(d.from, buffer.data(), buffer.size());
        if (n < 0) {
            if (errno != EAGAIN && errno != EINTR)
                d.fromEnded = true;
            return;
        }
        if (n == 0) {
            d.fromEnded = true;
            return;
        }
        const Nanoseconds t = now();
        for (std::size_t offset = 0; offset < std::size_t(n);) {
            const std::size_t size = std::min(s.burst, std::size_t(n) - offset);
            const Nanoseconds start = std::max(t, d.linkFree);
            d.linkFree = s.bytesPerSecond > 0
                ? start + Nanoseconds(double(size) * 1e9 / s.bytesPerSecond)
                : start;
            d.pieces.push_back({d.linkFree + s.delay, std::string(buffer.data() + offset, size)});
            d.queued += size;
            offset += size;
        }
    }

    // Writes every piece that is due, in order, until the socket would block.
    void send(Direction &d, Connection &c)
    {
        if (d.waitingToWrite || d.toShut)
            return;
        const Nanoseconds t = now();
        while (!d.pieces.empty() && d.pieces.front().due <= t) {
            Direction::Piece &piece = d.pieces.front();
            const ssize_t n = ::send(d.to, piece.bytes.data() + piece.sent,
                piece.bytes.size() - piece.sent, MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EAGAIN)
                    d.waitingToWrite = true;
                else if (errno != EINTR)
                    c.failed = true;
                return;
            }
            piece.sent += std::size_t(n);
            d.queued -= std::size_t(n);
            if (piece.sent < piece.bytes.size()) {
                d.waitingToWrite = true;
                return;
            }
            d.pieces.pop_front();
        }
        if (d.pieces.empty() && d.fromEnded) {
            ::shutdown(d.to, SHUT_WR);
            d.toShut = true;
        }
    }

    Nanoseconds nextDue() const
    {
        Nanoseconds due = noneDue;
        for (const auto &c : connections) {
            for (const Direction *d : {&c->up, &c->down}) {
                if (!d->pieces.empty() && !d->waitingToWrite)
                    due = std::min(due, d->pieces.front().due);
            }
        }
        return due;
    }

    void closeFinished()
    {
        for (auto it = connections.begin(); it != connections.end();) {
            Connection &c = **it;
            if (c.failed || (c.up.done() && c.down.done())) {
                ::close(c.client);
                ::close(c.server);
                it = connections.erase(it);
            } else {
                ++it;
            }
        }
    }

    Settings s;
    std::vector<Listener> listeners;
    std::vector<std::unique_ptr<Connection>> connections;
};

void usage()
{
    std::fprintf(stderr,
        "usage: bench_linkemu --map LISTEN_PORT:TARGET_PORT [--map ...] [--delay-ms D] "
        "[--mbit B] [--burst-kib K] [--queue-kib Q]\n");
    std::exit(2);
}
} // namespace

int main(int argc, char **argv)
{
    Settings settings;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char *value = argv[i + 1];
        if (option == "--map") {
            int listenPort = 0;
            int targetPort = 0;
            if (std::sscanf(value, "%d:%d", &listenPort, &targetPort) != 2)
                usage();
            settings.maps.push_back({listenPort, targetPort});
        } else if (option == "--delay-ms") {
            settings.delay = Nanoseconds(std::atof(value) * 1e6);
        } else if (option == "--mbit") {
            settings.bytesPerSecond = std::atof(value) * 1e6 / 8;
        } else if (option == "--burst-kib") {
            settings.burst = std::max<std::size_t>(1, std::size_t(std::atol(value)) * 1024);
        } else if (option == "--queue-kib") {
            settings.queueLimit = std::size_t(std::atol(value)) * 1024;
        } else {
            usage();
        }
    }
    if (settings.maps.empty() || argc % 2 == 0)
        usage();
    std::signal(SIGTERM, requestStop);
    std::signal(SIGINT, requestStop);
    std::signal(SIGPIPE, SIG_IGN);
    Relay relay(settings);
    std::printf("ready\n");
    std::fflush(stdout);
    relay.run();
    return 0;
}
