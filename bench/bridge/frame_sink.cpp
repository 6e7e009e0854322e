// Reads a frame-port style stream (a chunked response of 1024-byte headers and pictures)
// as fast as it can for a while and prints MB/s and pictures/s.
//   bb_frame_sink <port> <target> <seconds>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 4)
    {
        std::fprintf(stderr, "usage: %s <port> <target> <seconds>\n", argv[0]);
        return 2;
    }
    int port = std::atoi(argv[1]);
    double seconds = std::atof(argv[3]);
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0)
    {
        std::perror("connect");
        return 1;
    }
    std::string req = std::string("GET ") + argv[2] + " HTTP/1.1\r\nHost: 127.0.0.1:" + argv[1] + "\r\n\r\n";
    send(s, req.data(), req.size(), 0);

    std::vector<char> buf(4 << 20);
    std::string head;
    long long bytes = 0, pictures = 0;
    long long left_in_chunk = 0;  // picture bytes and CR LF still to skip
    std::string line;
    bool in_head = true;
    auto start = std::chrono::steady_clock::now();
    double elapsed = 0;
    while (elapsed < seconds)
    {
        ssize_t n = recv(s, buf.data(), buf.size(), 0);
        if (n <= 0)
            break;
        size_t i = 0;
        if (in_head)
        {
            head.append(buf.data(), static_cast<size_t>(n));
            size_t end = head.find("\r\n\r\n");
            if (end == std::string::npos)
                continue;
            in_head = false;
            start = std::chrono::steady_clock::now();
            i = static_cast<size_t>(n) - (head.size() - end - 4);
        }
        bytes += n - static_cast<ssize_t>(i);
        while (i < static_cast<size_t>(n))
        {
            if (left_in_chunk > 0)
            {
                long long take = std::min<long long>(left_in_chunk, static_cast<long long>(n - i));
                left_in_chunk -= take;
                i += static_cast<size_t>(take);
                continue;
            }
            char c = buf[i++];
            line += c;
            if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0)
            {
                left_in_chunk = std::strtoll(line.c_str(), nullptr, 16) + 2;
                ++pictures;
                line.clear();
            }
        }
        elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    close(s);
    std::printf("bytes %lld seconds %.3f MB/s %.1f pictures/s %.1f\n", bytes, elapsed, bytes / elapsed / 1e6,
                pictures / elapsed);
    return 0;
}
