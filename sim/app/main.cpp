// kestrivane-sim: one simulated Kestrivane served on the transports asked for.
//
// Prints one line per transport, then "ready":
//   tcp ADDRESS:PORT
//   pty /dev/pts/N
//   usb /path/of/socket
//   ready
// SIGINT or SIGTERM shut it down cleanly (the pty announcement withdrawn, the socket removed)
// within a second, whatever is queued for a host. Each transport serves its own link of the
// device. The device keeps its own time whether or not a host is connected. On a running clock
// the Remote engine keeps up to about --speed 100 (less in sanitizer builds); beyond what the
// machine computes the device's clock runs slower than asked, and the program says so once on
// stderr; replies never wait for it.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pthread.h>

#include "os/paths.h"
#include "sim/signal_model.h"
#include "sim/sim_device.h"
#include "sim/transports.h"

namespace {

const char kUsage[] =
    "usage: kestrivane-sim [options]\n"
    "  --tcp PORT          serve TCP on 127.0.0.1:PORT (0: any free port)\n"
    "  --tcp-address ADDR  serve TCP on ADDR instead of 127.0.0.1: a loopback address 127.x.y.z\n"
    "  --pty               serve a pseudo-terminal (the serial link), announced as a serial port\n"
    "  --pty-paced         the same, sending at most 115200 baud\n"
    "  --usb [SOCKET]      serve the simulated USB driver on a Unix socket\n"
    "                      (default: $KESTRIVANE_SIM_USB, else <runtime dir>/kestrivane-sim-usb)\n"
    "  --usb-name TEXT     USB description of the device (default \"Kestrivane A\")\n"
    "  --usb-other TEXT    list another USB device before it, one that never answers (repeatable)\n"
    "  --realtime          stream two blocks per millisecond (default)\n"
    "  --fast              stream as fast as the host reads\n"
    "  --speed K           run the device clock K times faster than real time. Past what this\n"
    "                      machine computes (a Remote test keeps up to about 100, a real-time\n"
    "                      stream less), the device's clock runs slower than asked, as fast as\n"
    "                      it computes its work, and says so once on stderr; replies never wait\n"
    "                      for the clock\n"
    "  --seed N            signal seed (default 1)\n"
    "  --scripted FILE     constant-level segments instead of the synthetic signal: lines of\n"
    "                      \"START LENGTH CURRENT_NA\" (samples, nA), optional \"baseline CURRENT_NA\"\n"
    "  --scripted-preset NAME  a built-in script: worked-vector (5 mA from sample 10000 for 1000)\n"
    "  --log-capacity N    event log capacity in records (default 1000000)\n"
    "  --calibration P     ranges (default), reference (within 5 %), accept or reject\n"
    "  --current-word N    MT301 current scale word (default 100; 1 and 12 are the odd ones)\n"
    "  --serial TEXT       serial number (up to 16 characters; 16 leave no NUL)\n"
    "  --strict-config     refuse an MT304 with low >= threshold or more than 16 categories\n"
    "  --erase-ms N        MF500 reply delay (default 1500)\n"
    "  --reboot-ms N       silence after an accepted firmware image (default 3000)\n"
    "  --dhcp-ms N         DHCP \"initialising\" time (default 2000)\n"
    "  --no-image-check    check firmware images by their structure only, not by decryption\n"
    "  --log FILE          write the request trace to FILE\n"
    "With no transport option it serves TCP on port 8080.\n";

// Accepts only a whole decimal number from 0 to max: empty text, trailing characters, a value
// above max or a leading minus (which strtoull would wrap round to a large value) give false. For
// --tcp, "70000" fails as above 65535 and "80x" fails on its trailing 'x'.
bool ParseUnsigned(const char* text, unsigned long long max, unsigned long long* value) {
    if (!text || !*text)
        return false;
    char* end = nullptr;
    // strtoull sets errno only when it fails, so it is cleared first; a number too large for
    // unsigned long long then shows as ERANGE rather than as its clamped value.
    errno = 0;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (errno != 0 || *end != '\0' || v > max || text[0] == '-')
        return false;
    *value = v;
    return true;
}

// Returns the exit status that main hands back, the same 2 that a missing option argument exits
// with.
int Fail(const std::string& message) {
    std::fprintf(stderr, "kestrivane-sim: %s\n", message.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    sim::SimConfig config;
    config.clockMode = sim::ClockMode::RealTime;
    config.pacing = sim::Pacing::RealTime;
    // Only the USB link gets an added latency here; the other links keep what SimConfig gives
    // them.
    config.latencyUs[size_t(sim::LinkKind::Usb)] = 1000;  // USB realism: about one frame of latency
    bool tcp = false, pty = false, ptyPaced = false, usb = false;
    uint16_t tcpPort = 8080;
    in_addr tcpAddress{htonl(INADDR_LOOPBACK)};
    std::string usbPath, usbName = "Kestrivane A", logPath;
    std::vector<std::string> usbOthers;
    std::unique_ptr<sim::SignalModel> signal;

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Consumes the argument after the option, or exits with status 2 when the option is the
        // last one, e.g. a bare "--seed".
        auto next = [&](const char* what) -> const char* {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "kestrivane-sim: %s needs %s\n", a.c_str(), what);
                std::exit(2);
            }
            return argv[++i];
        };
        unsigned long long v = 0;
        if (a == "--tcp") {
            if (!ParseUnsigned(next("a port"), 65535, &v))
                return Fail("bad port for --tcp");
            tcp = true;
            tcpPort = static_cast<uint16_t>(v);
        } else if (a == "--tcp-address") {
            // Only this machine's own addresses: the device is not served on the network.
            if (inet_pton(AF_INET, next("an address"), &tcpAddress) != 1 ||
                (ntohl(tcpAddress.s_addr) >> 24) != 127)
                return Fail("bad address for --tcp-address (a loopback address 127.x.y.z)");
            // An address alone is enough to serve TCP; the port then stays 8080 unless --tcp also
            // gives one.
            tcp = true;
        } else if (a == "--pty") {
            pty = true;
        } else if (a == "--pty-paced") {
            // Implies --pty, so either option alone serves the pseudo-terminal.
            pty = ptyPaced = true;
        } else if (a == "--usb") {
            usb = true;
            // The socket path is optional: the next argument is taken unless it starts with "--".
            // For "--usb --pty" the path stays empty and is filled in after the loop.
            if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0)
                usbPath = argv[++i];
        } else if (a == "--usb-name") {
            usbName = next("a description");
        } else if (a == "--usb-other") {
            usbOthers.push_back(next("a description"));
        } else if (a == "--realtime") {
            config.pacing = sim::Pacing::RealTime;
        } else if (a == "--fast") {
            config.pacing = sim::Pacing::Fast;
        } else if (a == "--speed") {
            const char* text = next("a factor");
            char* end = nullptr;
            const double k = std::strtod(text, &end);
            // Rejects trailing text, zero, negatives and NaN (!(k > 0) holds for NaN), and factors
            // above a million.
            if (*end != '\0' || !(k > 0) || k > 1e6)
                return Fail("bad factor for --speed");
            // Exactly 1 keeps the real-time clock; any other factor, 0.5 as well as 50, runs the
            // accelerated one.
            config.clockMode = k == 1.0 ? sim::ClockMode::RealTime : sim::ClockMode::Accelerated;
            config.speed = k;
        } else if (a == "--seed") {
            // A seed may use the full 64-bit range, so the limit is the largest unsigned long
            // long.
            if (!ParseUnsigned(next("a number"), ~0ull, &v))
                return Fail("bad number for --seed");
            config.seed = v;
        } else if (a == "--scripted") {
            const char* path = next("a file name");
            std::ifstream in(path, std::ios::binary);
            if (!in)
                return Fail(std::string("cannot read the script ") + path);
            // Reads the whole file into one string for the parser.
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::string error;
            // A later --scripted or --scripted-preset replaces an earlier one: the last given
            // wins.
            signal = sim::ScriptedSignal::Parse(text, &error);
            if (!signal)
                return Fail(std::string("bad script ") + path + ": " + error);
        } else if (a == "--scripted-preset") {
            const std::string name = next("a preset name");
            if (name != "worked-vector")
                return Fail("unknown preset " + name + " (known: worked-vector)");
            signal = sim::ScriptedSignal::WorkedVector();
        } else if (a == "--log-capacity") {
            if (!ParseUnsigned(next("a number"), 100000000, &v))
                return Fail("bad number for --log-capacity");
            // The limit keeps the value within the uint32_t field.
            config.logCapacity = static_cast<uint32_t>(v);
        } else if (a == "--calibration") {
            const std::string policy = next("a policy");
            if (policy == "ranges")
                config.calibration = sim::CalibrationPolicy::Ranges;
            else if (policy == "reference")
                config.calibration = sim::CalibrationPolicy::Reference;
            else if (policy == "accept")
                config.calibration = sim::CalibrationPolicy::AcceptAll;
            else if (policy == "reject")
                config.calibration = sim::CalibrationPolicy::RejectAll;
            else
                return Fail("bad policy for --calibration (ranges, reference, accept, reject)");
        } else if (a == "--current-word") {
            if (!ParseUnsigned(next("a number"), 65535, &v))
                return Fail("bad number for --current-word");
            config.currentWord = static_cast<uint16_t>(v);
        } else if (a == "--serial") {
            config.serialNumber = next("a serial number");
            // size() counts bytes, so a serial number with multi-byte characters reaches the limit
            // sooner.
            if (config.serialNumber.size() > 16)
                return Fail("a serial number has at most 16 characters");
        } else if (a == "--strict-config") {
            config.strictConfig = true;
        } else if (a == "--erase-ms" || a == "--reboot-ms" || a == "--dhcp-ms") {
            // The three delay options share one parse, at most 600000 ms (ten minutes); the
            // conditional expression picks which field receives the value.
            if (!ParseUnsigned(next("milliseconds"), 600000, &v))
                return Fail("bad number of milliseconds for " + a);
            (a == "--erase-ms"    ? config.eraseMs
             : a == "--reboot-ms" ? config.rebootMs
                                  : config.dhcpMs) = static_cast<uint32_t>(v);
        } else if (a == "--no-image-check") {
            config.fullImageCheck = false;
        } else if (a == "--log") {
            logPath = next("a file name");
        } else if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        } else {
            // An unknown option prints the usage to stderr before the error, and exits with status
            // 2.
            std::fputs(kUsage, stderr);
            return Fail("unknown option " + a);
        }
    }
    // With no transport asked for, TCP is served on the default port 8080.
    if (!tcp && !pty && !usb)
        tcp = true;
    // The socket path comes from --usb SOCKET, else a non-empty KESTRIVANE_SIM_USB, else the
    // runtime folder; without a runtime folder there is nowhere to put it.
    if (usb && usbPath.empty()) {
        const char* env = std::getenv("KESTRIVANE_SIM_USB");
        if (env && *env) {
            usbPath = env;
        } else {
            const std::string dir = os::RuntimeDir();
            if (dir.empty())
                return Fail("no runtime folder for the USB socket; pass --usb SOCKET");
            usbPath = dir + "/kestrivane-sim-usb";
        }
    }

    // Signals are taken by sigwait below; every thread started from here on has them blocked.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // New threads inherit this mask, so it must be set before the device and transports start
    // threads; sigwait needs the signals blocked in every thread to be the one that takes them.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    // A write to a socket or pty whose reader has gone then returns an error instead of ending the
    // process.
    std::signal(SIGPIPE, SIG_IGN);

    sim::SimDevice device(config, std::move(signal));
    // The speed reported is 1 unless the clock is accelerated.
    const double speed = config.clockMode == sim::ClockMode::Accelerated ? config.speed : 1.0;
    device.SetClockBehindHandler([speed] {
        std::fprintf(stderr,
                     "kestrivane-sim: this machine cannot compute the device's work at --speed %g: the "
                     "device's clock runs slower than asked, as fast as it computes\n",
                     speed);
    });
    // The log and its mutex are locals captured by reference in the trace sink, so the sink is
    // cleared before main returns and they are destroyed.
    std::ofstream log;
    std::mutex logMutex;
    if (!logPath.empty()) {
        log.open(logPath, std::ios::out | std::ios::trunc);
        if (!log)
            return Fail("cannot write the log file " + logPath);
        // The transports serve from threads of their own: one line at a time.
        device.SetTraceSink([&log, &logMutex](const sim::TraceEntry& e) {
            const std::lock_guard<std::mutex> lock(logMutex);
            // Flushed line by line so the trace is readable while the program runs.
            log << sim::FormatTraceEntry(e) << '\n' << std::flush;
        });
    }

    std::unique_ptr<sim::TcpServer> tcpServer;
    std::unique_ptr<sim::PtyServer> ptyServer;
    std::unique_ptr<sim::UsbServer> usbServer;
    std::string error;
    // Servers start in the order their lines are printed; a failure returns status 2 before
    // "ready" is printed.
    if (tcp) {
        tcpServer = std::make_unique<sim::TcpServer>(device, tcpPort, ntohl(tcpAddress.s_addr));
        if (!tcpServer->Start(&error))
            return Fail(error);
        char address[INET_ADDRSTRLEN] = "";
        inet_ntop(AF_INET, &tcpAddress, address, sizeof address);
        // Port() reports the bound port, so --tcp 0 prints the port actually chosen.
        std::printf("tcp %s:%u\n", address, unsigned(tcpServer->Port()));
    }
    if (pty) {
        ptyServer = std::make_unique<sim::PtyServer>(device, ptyPaced);
        if (!ptyServer->Start(&error))
            return Fail(error);
        std::printf("pty %s\n", ptyServer->SlavePath().c_str());
    }
    if (usb) {
        // Other devices are listed first, with no device behind them; the simulated one comes
        // last. "--usb-other A --usb-other B" lists A, B, then the simulated device.
        std::vector<sim::UsbListing> list;
        for (const auto& other : usbOthers)
            list.push_back(sim::UsbListing{other, "", nullptr});
        list.push_back(sim::UsbListing{usbName, "KV2SIM01", &device});
        usbServer = std::make_unique<sim::UsbServer>(usbPath, list);
        if (!usbServer->Start(&error))
            return Fail(error);
        std::printf("usb %s\n", usbServer->Path().c_str());
    }
    std::printf("ready\n");
    // stdout is fully buffered when piped, so without a flush a reader waiting for "ready" would
    // not see it.
    std::fflush(stdout);

    int sig = 0;
    // The main thread waits here until SIGINT or SIGTERM arrives; sig receives which one.
    sigwait(&signals, &sig);

    device.ShutDown();  // the clock's work stops: a transport's call under way returns at once
    // Servers stop in the reverse order of their start.
    if (usbServer)
        usbServer->Stop();
    if (ptyServer)
        ptyServer->Stop();
    if (tcpServer)
        tcpServer->Stop();
    // Detaches the sink that refers to log and logMutex before they go out of scope.
    device.SetTraceSink(nullptr);
    return 0;
}
