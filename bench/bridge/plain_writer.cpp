// The baseline for the frame port: one connection, the same chunk framing, written in a
// plain loop from one buffer (with --fill the picture is rewritten each time, as a frame
// source writes it).
//   bb_plain_writer <port> <picture bytes> [--fill]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

static bool SendAll(int fd, struct iovec* iov, int count)
{
    while (count > 0)
    {
        ssize_t n = writev(fd, iov, count);
        if (n <= 0)
            return false;
        while (count > 0 && static_cast<size_t>(n) >= iov->iov_len)
        {
            n -= static_cast<ssize_t>(iov->iov_len);
            ++iov;
            --count;
        }
        if (count > 0)
        {
            iov->iov_base = static_cast<char*>(iov->iov_base) + n;
            iov->iov_len -= static_cast<size_t>(n);
        }
    }
    return true;
}

int main(int argc, char** argv)
{
    if (argc < 3)
    {
        std::fprintf(stderr, "usage: %s <port> <picture bytes> [--fill]\n", argv[0]);
        return 2;
    }
    signal(SIGPIPE, SIG_IGN);
    int port = std::atoi(argv[1]);
    size_t picture = std::strtoull(argv[2], nullptr, 10);
    bool fill = argc > 3 && std::strcmp(argv[3], "--fill") == 0;
    int l = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(l, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(l, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(l, 1) != 0)
    {
        std::perror("listen");
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    int s = accept(l, nullptr, nullptr);
    std::string head;
    char c;
    while (head.find("\r\n\r\n") == std::string::npos && recv(s, &c, 1, 0) == 1)
        head += c;
    const char* reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nTransfer-Encoding: chunked\r\n\r\n";
    send(s, reply, std::strlen(reply), MSG_NOSIGNAL);
    std::vector<char> chunk(1024 + picture + 2, 0);
    chunk[1024 + picture] = '\r';
    chunk[1024 + picture + 1] = '\n';
    char line[32];
    int line_len = std::snprintf(line, sizeof(line), "%zx\r\n", 1024 + picture);
    for (unsigned seq = 1;; ++seq)
    {
        if (fill)
            std::memset(chunk.data() + 1024, static_cast<int>(seq & 0xff), picture);
        struct iovec iov[2] = {{line, static_cast<size_t>(line_len)}, {chunk.data(), chunk.size()}};
        if (!SendAll(s, iov, 2))
            break;
    }
    close(s);
    close(l);
    return 0;
}
