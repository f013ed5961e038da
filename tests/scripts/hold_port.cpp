// ky_hold_port ADDRESS PORT: another program on a TCP port, as a local web server would be.
// Listens on ADDRESS:PORT (0.0.0.0: every address) until its standard input ends, so it goes when
// the test that started it does, however that ends. Prints "held ADDRESS:PORT", or "taken
// ADDRESS:PORT: REASON" and exits 1 when it cannot listen there. It accepts no connection.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: ky_hold_port ADDRESS PORT\n");
        return 2;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[2])));
    if (inet_pton(AF_INET, argv[1], &addr.sin_addr) != 1) {
        std::fprintf(stderr, "ky_hold_port: bad address %s\n", argv[1]);
        return 2;
    }
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    const int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);  // as servers commonly do
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) {
        std::printf("taken %s:%s: %s\n", argv[1], argv[2], std::strerror(errno));
        return 1;
    }
    std::printf("held %s:%s\n", argv[1], argv[2]);
    std::fflush(stdout);
    char buffer[256];
    for (;;) {
        const ssize_t n = read(0, buffer, sizeof buffer);
        if (n == 0 || (n < 0 && errno != EINTR))
            break;
    }
    close(fd);
    return 0;
}
