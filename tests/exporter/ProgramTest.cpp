// The built programs as a shell or systemd runs them, on the emulated terminal.
#include "DaemonProcess.h"
#include "HttpClient.h"
#include "MetricsScan.h"
#include "support/ClosedPort.h"
#include "support/OpenDescriptors.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace
{
// The three paths are set by the build. The exporter's is empty when it is not built for the
// target, and ExporterProgram tests for that.
const std::string Exporter = QELSP_EXPORTER_PATH;
const std::string Qelsp = QELSP_PATH;
const std::string Emulator = QELSVCP_EMU_PATH;

// The command on the emulated terminal; the exporter reads it as a device, whatever object
// manager this machine has registered the provider with.
std::vector<std::string> OnTerminal(const std::vector<std::string>& command)
{
    std::vector<std::string> argv = {Emulator, "--"};
    argv.insert(argv.end(), command.begin(), command.end());
    // Index 3 is just behind the exporter's name, after the emulator and the two dashes.
    // {Exporter, "--help"} becomes emulator, --, exporter, --source=device, --help, so the
    // caller's options come last. The command must not be empty, as its front is read.
    if (command.front() == Exporter)
        argv.insert(argv.begin() + 3, "--source=device");
    return argv;
}

// Base of the tests that run the exporter. The tests of the qelsp program use plain TEST, so they
// still run where the exporter is not built.
class ExporterProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A skip in SetUp keeps the test body from running, so no test tries to start a program
        // with an empty path.
        if (Exporter.empty())
            GTEST_SKIP() << "qelsp-exporter is not built for this target (no libmicrohttpd, libcurl or pugixml for it)";
    }
};

TEST_F(ExporterProgram, UsageErrorsExitWithTwoAndHelpWithZero)
{
    // The rows cover an unknown option, a bad address, a number out of range, and a level and a
    // format that do not exist. None of them needs the emulator, since the command line is refused
    // first.
    for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
             {"--bogus"}, {"--web.listen-address=nonsense"}, {"--service.retry-interval=-1"}, {"--log.level=verbose"},
             {"--log.format=text"}})
    {
        std::vector<std::string> argv = {Exporter};
        argv.insert(argv.end(), args.begin(), args.end());
        DaemonProcess run(argv);
        EXPECT_EQ(run.Wait(), 2) << args[0];
        EXPECT_NE(run.Errors().find("Try 'qelsp-exporter --help'"), std::string::npos) << run.Errors();
    }
    DaemonProcess help({Exporter, "--help"});
    EXPECT_EQ(help.Wait(), 0);
}

// As Prometheus's exporters: the name and version on the first line, the build below, status 0.
TEST_F(ExporterProgram, VersionTellsTheBuild)
{
    // The version goes to standard output, which popen captures. The single quotes keep a path
    // with spaces in one piece for the shell that popen starts.
    FILE* run = popen(("'" + Exporter + "' --version").c_str(), "r");
    ASSERT_NE(run, nullptr);
    std::string said;
    char buffer[256];
    while (fgets(buffer, sizeof buffer, run) != nullptr)
        said += buffer;
    // pclose returns the wait status, which is 0 only for a normal exit with status 0; death by a
    // signal would show as well.
    EXPECT_EQ(pclose(run), 0);
    EXPECT_EQ(said.rfind("qelsp-exporter, version " QELSP_EXPORTER_VERSION "\n", 0), 0u) << said;
    // The date is compared only as far as the 20 that begins its year, so the test does not depend
    // on the day of the build.
    for (const char* line : {"\n  build date:       20", "\n  compiler:         ", "\n  platform:         linux"})
        EXPECT_NE(said.find(line), std::string::npos) << said;
}

// Every line of the log in the format and from the level asked for.
TEST_F(ExporterProgram, LogsInTheFormatAndFromTheLevelAskedFor)
{
    // One run: the extra options, how each line must begin, and whether a message of level info is
    // to be seen.
    struct Case
    {
        std::vector<std::string> options;
        const char* lineStart;
        bool infoShown;
    };
    // The first row gives no options and so fixes the defaults, logfmt from level info. The others
    // change the format alone, and then the level.
    const Case cases[] = {
        {{}, "ts=20", true},
        {{"--log.format=json"}, "{\"ts\":\"20", true},
        {{"--log.level=warn", "--log.format=logfmt"}, "ts=20", false},
    };
    for (const Case& test : cases)
    {
        // With --check-device-readers the program ends by itself, so after Wait the log is
        // complete and no signal is needed.
        std::vector<std::string> argv = {Exporter, "--source=device", "--check-device-readers"};
        argv.insert(argv.end(), test.options.begin(), test.options.end());
        DaemonProcess check(argv);
        EXPECT_EQ(check.Wait(), 0) << check.Errors();
        // The search result is compared with infoShown, so the message must be there in two rows
        // and must be absent at level warn.
        EXPECT_EQ(check.Errors().find("reading the device (--source device)") != std::string::npos, test.infoShown)
            << check.Errors();
        std::istringstream lines(check.Errors());
        // Each line is checked, not just the first, so a line written past the logger in another
        // form would fail. Where nothing was logged the loop has nothing to check.
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.rfind(test.lineStart, 0), 0u) << line;
    }
}

// Each change of a sensor's state as the service library reports it, in the log at info.
TEST_F(ExporterProgram, LogsEachStateChange)
{
    // The emulator is called directly, because OnTerminal has no place for the scenario option,
    // which must come before the two dashes.
    DaemonProcess exporter({Emulator, "--scenario", "fan-stops", "--", Exporter, "--source=device",
                            "--web.listen-address=127.0.0.1:0", "--log.format=json"});
    EXPECT_TRUE(exporter.WaitForError("\"state\":\"Ok\"")) << exporter.Errors();
    exporter.Signal(SIGTERM);
    EXPECT_EQ(exporter.Wait(), 0);
    // Both states have to be in the log for the same fan. The match is one string from level to
    // state, so the order of the JSON fields counts, but the order of the two lines is not
    // checked.
    for (const char* state : {"Critical", "Ok"})
        EXPECT_NE(exporter.Errors().find(std::string("\"level\":\"info\",\"msg\":\"sensor state changed\",\"sensor\":"
                                                     "\"CPU Fan\",\"handle\":\"00020000\",\"kind\":\"fan\",\"state\":\"") +
                                         state + "\""),
                  std::string::npos)
            << exporter.Errors();
}

// The privileged step before the daemon: it checks and exits, serving nothing.
TEST_F(ExporterProgram, CheckingTheDeviceReadersOnlyChecks)
{
    for (const char* source : {"--source=device", "--source=cim"})
    {
        // A valid listen address is given on purpose: the missing "listening on" then means that
        // the check ended before serving, not that it lacked an address.
        DaemonProcess check({Exporter, source, "--check-device-readers", "--web.listen-address=127.0.0.1:0"});
        EXPECT_EQ(check.Wait(), 0) << source << check.Errors();
        EXPECT_EQ(check.Errors().find("listening on"), std::string::npos) << check.Errors();
        EXPECT_EQ(check.Errors().find("another process"), std::string::npos) << check.Errors();
    }
}

// A configuration it cannot read whole is no configuration of defaults.
TEST_F(ExporterProgram, AConfigurationFileItCannotReadExitsWithTwoNamingIt)
{
    // A directory, and a file whose every read fails (EIO).
    for (const std::string& path : {std::string("/tmp"), std::string("/proc/self/mem")})
    {
        // The file is the one thing wrong here, as the address is valid, so status 2 can come only
        // from it. In the second path self is the exporter, not this test.
        DaemonProcess run({Exporter, "--config.file=" + path, "--web.listen-address=127.0.0.1:0"});
        EXPECT_EQ(run.Wait(), 2) << path;
        EXPECT_NE(run.Errors().find("cannot read configuration file '" + path + "': "), std::string::npos)
            << run.Errors();
    }
}

TEST_F(ExporterProgram, ABadValueInTheConfigurationFileIsNamedByFileAndLine)
{
    char path[] = "/tmp/qelsp-exporter-conf-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // The first line is good and the second bad, so the message must say :2:. The value 0 is below
    // the lower limit of 0.1.
    std::ofstream(path) << "web.listen-address = 127.0.0.1:0\ncim-timeout = 0\n";
    DaemonProcess run({Exporter, std::string("--config.file=") + path});
    EXPECT_EQ(run.Wait(), 2);
    EXPECT_NE(run.Errors().find(std::string("qelsp-exporter: ") + path +
                                ":2: option 'cim-timeout': '0' is not a number of seconds from 0.1 to 300\n"),
              std::string::npos)
        << run.Errors();
    // The flag was never typed, so naming it would send the operator to the wrong place.
    EXPECT_EQ(run.Errors().find("--cim-timeout"), std::string::npos) << run.Errors();
    unlink(path);
}

// Under systemd standard output is the journal: the library's start-up chatter stays out of it.
TEST_F(ExporterProgram, WritesNothingToStandardOutput)
{
    // The process id in the name keeps two runs of the tests at the same time apart.
    const std::string output = "/tmp/qelsp-exporter-stdout-" + std::to_string(getpid());
    // The word sh after the script becomes $0 and the rest becomes "$@", so each argument arrives
    // unsplit. exec replaces the shell, so the later SIGTERM goes to the program and not to a
    // shell waiting for it. Standard error is not redirected and stays readable through Errors.
    std::vector<std::string> argv = {"/bin/sh", "-c", "exec \"$@\" >" + output, "sh"};
    for (const std::string& arg : OnTerminal({Exporter, "--web.listen-address=127.0.0.1:0"}))
        argv.push_back(arg);
    DaemonProcess exporter(argv);
    // Waiting for the library and then scraping once makes sure that start-up and a request have
    // both had their chance to print.
    ASSERT_TRUE(exporter.WaitForError("service library started")) << exporter.Errors();
    EXPECT_EQ(HttpGet(exporter.ListeningPort(), "/metrics").status, 200);
    exporter.Signal(SIGTERM);
    EXPECT_EQ(exporter.Wait(), 0) << exporter.Errors();
    std::ifstream file(output);
    std::stringstream text;
    text << file.rdbuf();
    // Needed next to the comparison below: a file that could not be opened would read as empty
    // too.
    EXPECT_TRUE(file.is_open());
    EXPECT_EQ(text.str(), "");
    // The chatter must not have been moved to standard error either.
    EXPECT_EQ(exporter.Errors().find("Logger created"), std::string::npos) << exporter.Errors();
    unlink(output.c_str());
}

TEST_F(ExporterProgram, AnAddressItCannotListenOnExitsWithOne)
{
    // The first exporter takes a free port through port 0, and the second is given that same port.
    // The first has to go on running until the second has ended.
    DaemonProcess first(OnTerminal({Exporter, "--web.listen-address=127.0.0.1:0"}));
    ASSERT_TRUE(first.WaitForError("listening on")) << first.Errors();
    DaemonProcess second(
        OnTerminal({Exporter, "--web.listen-address=127.0.0.1:" + std::to_string(first.ListeningPort())}));
    // Status 1 is a failure at run time; a command line that is wrong in itself gives 2.
    EXPECT_EQ(second.Wait(), 1);
    EXPECT_NE(second.Errors().find("cannot listen on 127.0.0.1:"), std::string::npos) << second.Errors();
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(), 0);
}

// Each process on the emulated terminal has a device of its own, held in memory, not the node:
// a second exporter there is no second reader and starts.
TEST_F(ExporterProgram, EmulatedDevicesAreNoOtherReader)
{
    DaemonProcess first(OnTerminal({Exporter, "--web.listen-address=127.0.0.1:0"}));
    // The descriptors are looked at only after this message, when the device has been opened.
    ASSERT_TRUE(first.WaitForError("service library started")) << first.Errors();
    const std::string fdDir = "/proc/" + std::to_string(first.Pid()) + "/fd";
    std::vector<std::string> targets;
    DIR* directory = opendir(fdDir.c_str());
    ASSERT_NE(directory, nullptr);
    while (const dirent* entry = readdir(directory))
    {
        char target[4096];
        // readlink adds no terminating zero, so the length it returns is what makes the string.
        // The entries . and .. are no links and give -1, which the next test skips.
        const ssize_t length = readlink((fdDir + "/" + entry->d_name).c_str(), target, sizeof target - 1);
        if (length > 0)
            targets.emplace_back(target, static_cast<size_t>(length));
    }
    closedir(directory);
    // Linux shows a memfd as its name followed by (deleted), so the start of the target is
    // compared and not the whole.
    EXPECT_NE(std::find_if(targets.begin(), targets.end(),
                           [](const std::string& target) { return target.rfind("/memfd:qelsvcp", 0) == 0; }),
              targets.end());
    EXPECT_EQ(std::find(targets.begin(), targets.end(), "/dev/qelsvcp"), targets.end());

    // The first exporter is still running here; that overlap is what the test is about.
    DaemonProcess second(OnTerminal({Exporter, "--web.listen-address=127.0.0.1:0"}));
    ASSERT_TRUE(second.WaitForError("service library started")) << second.Errors();
    EXPECT_EQ(second.Errors().find("another process"), std::string::npos) << second.Errors();
    // Where the node is missing (as on a machine without the driver) no process can hold it, and
    // no process is said to be unchecked, whoever runs the exporter.
    struct stat node {};
    if (stat("/dev/qelsvcp", &node) != 0)
    {
        EXPECT_EQ(second.Errors().find("could not check"), std::string::npos) << second.Errors();
    }
    for (DaemonProcess* exporter : {&second, &first})
    {
        exporter->Signal(SIGTERM);
        EXPECT_EQ(exporter->Wait(), 0) << exporter->Errors();
    }
}

// SIGTERM while scrapes are under way and a client sits on a half-sent request: the exporter
// stops serving, takes the library down and exits 0.
TEST_F(ExporterProgram, StopsCleanlyOnSigtermDuringScrapes)
{
    // Each signal gets an exporter of its own, since the first ends with its test.
    for (const int signal : {SIGTERM, SIGINT})
    {
        DaemonProcess exporter(OnTerminal({Exporter, "--web.listen-address=127.0.0.1:0", "--web.telemetry-path=/probe"}));
        ASSERT_TRUE(exporter.WaitForError("service library started")) << exporter.Errors();
        const unsigned port = exporter.ListeningPort();
        // A value of 1 means that the library is up, so the shutdown below has something to take
        // down.
        ASSERT_EQ(SampleValue(HttpGet(port, "/probe").body, "qelsp_up{collector=\"service\"}"), 1);
        // Counted before the half-sent request and the scraper connect, as the base for the
        // comparison below.
        const size_t descriptors = OpenDescriptorsOf(exporter.Pid());

        const int halfSent = ConnectLoopback(port);
        // The 23 bytes end inside a header name, so the server keeps waiting for the rest.
        // MSG_NOSIGNAL turns a closed connection into an error instead of a SIGPIPE that would end
        // the tests.
        ASSERT_EQ(send(halfSent, "GET /probe HTTP/1.1\r\nHo", 23, MSG_NOSIGNAL), 23);
        std::atomic<bool> stop{false};
        std::atomic<unsigned> served{0};
        // Scrapes over one kept connection for as long as replies are 200, and opens a new one
        // after any other status. When the exporter goes away, the client throws and the thread
        // ends by itself.
        std::thread scraper([&] {
            while (!stop)
                try
                {
                    KeepAliveClient client(port);
                    while (!stop && client.Get("/probe").status == 200)
                        ++served;
                }
                catch (const std::exception&)
                {
                    // The exporter went away in the middle of a scrape.
                    return;
                }
        });
        // The signal is sent only after five good replies, so scraping is surely under way.
        while (served < 5)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // More descriptors than before show that the connections were really open when the signal
        // came.
        EXPECT_GT(OpenDescriptorsOf(exporter.Pid()), descriptors);
        exporter.Signal(signal);
        // The scraper and the half-sent request are both left as they are until the exporter has
        // ended. Closing them earlier would spare it the case under test.
        EXPECT_EQ(exporter.Wait(), 0) << exporter.Errors();
        stop = true;
        scraper.join();
        close(halfSent);
        EXPECT_NE(exporter.Errors().find(signal == SIGTERM ? "stopping on SIGTERM" : "stopping on SIGINT"), std::string::npos);
        EXPECT_NE(exporter.Errors().find("stopped"), std::string::npos);
    }
}

// As a unit of Type=notify: READY=1 once the socket listens, STOPPING=1 on SIGTERM.
TEST_F(ExporterProgram, TellsSystemdWhenReadyAndWhenStopping)
{
    const std::string path = "/tmp/qelsp-notify-" + std::to_string(getpid());
    // A datagram socket keeps messages apart, so one recv returns one notice even if two are
    // queued.
    const int manager = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    // A socket file left by an earlier run would make bind fail.
    unlink(path.c_str());
    // Bound before the exporter starts, so that its first notice has somewhere to go.
    ASSERT_EQ(bind(manager, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The next notice; "nothing" once the exporter has ended without sending it (what it sent
    // before it ended is queued by then), or after 30 s only against a hang.
    const auto receive = [&](DaemonProcess& exporter) {
        // The condition looks without blocking, and the end of the process also counts, so an
        // exporter that died early does not cost the whole 30 seconds.
        WaitFor([&] {
            pollfd notice{manager, POLLIN, 0};
            return poll(&notice, 1, 0) > 0 || !exporter.Running();
        }, std::chrono::seconds(30));
        char message[256] = {};
        // MSG_DONTWAIT returns at once when nothing is queued, which gives "nothing". One byte is
        // held back from the size, though the string is made from the length.
        const ssize_t got = recv(manager, message, sizeof message - 1, MSG_DONTWAIT);
        return got > 0 ? std::string(message, static_cast<size_t>(got)) : std::string("nothing");
    };

    // Set just around the start, because the child takes a copy of the environment then. Removed
    // right after, so that programs started by later tests do not report to this socket.
    setenv("NOTIFY_SOCKET", path.c_str(), 1);
    DaemonProcess exporter(OnTerminal({Exporter, "--web.listen-address=127.0.0.1:0"}));
    unsetenv("NOTIFY_SOCKET");
    EXPECT_EQ(receive(exporter), "READY=1") << "standard error of the exporter:\n" << exporter.Errors();
    ASSERT_TRUE(exporter.WaitForError("listening on")) << exporter.Errors();
    EXPECT_EQ(HttpGet(exporter.ListeningPort(), "/metrics").status, 200);
    exporter.Signal(SIGTERM);
    EXPECT_EQ(receive(exporter), "STOPPING=1") << "standard error of the exporter:\n" << exporter.Errors();
    EXPECT_EQ(exporter.Wait(), 0) << exporter.Errors();
    close(manager);
    unlink(path.c_str());
}

TEST_F(ExporterProgram, ReadsItsConfigurationFile)
{
    char path[] = "/tmp/qelsp-exporter-conf-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    close(fd);
    // Port 0 works from the file as well, so ListeningPort tells the real port afterwards.
    std::ofstream(path) << "web.listen-address = 127.0.0.1:0\nweb.telemetry-path = /from-file\n";
    DaemonProcess exporter(OnTerminal({Exporter, std::string("--config.file=") + path}));
    ASSERT_TRUE(exporter.WaitForError("service library started")) << exporter.Errors();
    EXPECT_EQ(HttpGet(exporter.ListeningPort(), "/from-file").status, 200);
    // The path from the file replaces the default one, so the default answers 404 and not a second
    // copy.
    EXPECT_EQ(HttpGet(exporter.ListeningPort(), "/metrics").status, 404);
    exporter.Signal(SIGTERM);
    EXPECT_EQ(exporter.Wait(), 0);
    unlink(path);
}

// A scratch directory with a configuration file that points --source auto at a registration of
// SFCB's there.
class AutoSource
{
public:
    // Makes the directory first, since the paths of both files are built from it. The given text
    // is added behind a default provider's entry, so an empty text still leaves a well-formed file
    // that does not name our provider.
    explicit AutoSource(const std::string& registration)
    {
        char pattern[] = "/tmp/qelsp-exporter-auto-XXXXXX";
        m_Directory = mkdtemp(pattern);
        std::ofstream(Registration()) << "[$DefaultProvider$]\n   location: sfcInternalProvider\n#\n" << registration;
        // The file names this registration and a repository that does not exist, so the object
        // managers installed on this machine cannot decide the result. The timeout of 1 second
        // keeps a scrape short.
        std::ofstream(Config()) << "source = auto\nsfcb-registrations = " << Registration()
                                << "\npegasus-repositories = " << m_Directory << "/none\n"
                                << "cim-url = " << Url() << "\ncim-timeout = 1\nweb.listen-address = 127.0.0.1:0\n";
    }
    // Both files have to go first, since rmdir removes only an empty directory.
    ~AutoSource()
    {
        unlink(Registration().c_str());
        unlink(Config().c_str());
        rmdir(m_Directory.c_str());
    }
    std::string Registration() const { return m_Directory + "/providerRegister"; }
    std::string Config() const { return m_Directory + "/qelsp-exporter.conf"; }
    // Where nothing answers.
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(m_Nobody.Port()); }

private:
    // Declared before the directory and so ready before the constructor's body, which writes its
    // port into the configuration.
    const ClosedPort m_Nobody;
    std::string m_Directory;
};

// Where the provider is registered with an object manager, auto reads through it, with no look
// at the device (an object manager serves any number of readers); elsewhere, the device.
TEST_F(ExporterProgram, AutoSaysWhatItReadsAndWhy)
{
    {
        const AutoSource registered("[ZEB_SpNumericSensor]\n   provider: ServiceProcessorProvider\n   location: qelsvcprov\n");
        // Started without the emulator, because nothing is to be read from the device.
        DaemonProcess exporter({Exporter, "--config.file=" + registered.Config()});
        ASSERT_TRUE(exporter.WaitForError("listening on")) << exporter.Errors();
        EXPECT_NE(exporter.Errors().find("reading through the CIM object manager at " + registered.Url() + " (--source "
                                         "auto: the provider is registered with SFCB (" + registered.Registration() + "))"),
                  std::string::npos)
            << exporter.Errors();
        // The device is not named anywhere in the log, not even as something that was checked.
        EXPECT_EQ(exporter.Errors().find("/dev/qelsvcp"), std::string::npos) << exporter.Errors();
        const std::string metrics = HttpGet(exporter.ListeningPort(), "/metrics").body;
        // Nothing answers at the URL, so the scrape reports a transport error for the first class
        // it asks for, and the page is still served.
        EXPECT_EQ(SampleValue(metrics, "qelsp_source_error{source=\"cim\",kind=\"transport\",code=\"7\",class=\"ZEB_SpNumericSensor\"}"), 1)
            << metrics;
        EXPECT_NE(metrics.find(",source=\"cim\"} 1\n"), std::string::npos) << metrics;
        exporter.Signal(SIGTERM);
        EXPECT_EQ(exporter.Wait(), 0) << exporter.Errors();
    }
    // The file exists but has no entry for the provider, so auto falls back to the device.
    const AutoSource unregistered("");
    // Not through OnTerminal, which would add --source=device and leave auto with nothing to
    // decide.
    DaemonProcess exporter({Emulator, "--", Exporter, "--config.file=" + unregistered.Config()});
    ASSERT_TRUE(exporter.WaitForError("service library started")) << exporter.Errors();
    EXPECT_NE(exporter.Errors().find("reading the device (--source auto: the provider is registered with no object "
                                     "manager (none in " + unregistered.Registration() + "))"),
              std::string::npos)
        << exporter.Errors();
    exporter.Signal(SIGTERM);
    EXPECT_EQ(exporter.Wait(), 0) << exporter.Errors();
}

// The password stays in a file of its owner's: one that others may read is refused at start.
TEST_F(ExporterProgram, RefusesCredentialsOthersCanRead)
{
    // mkstemp makes the file with mode 0600, so the modes that are refused have to be set by chmod
    // below; chmod is not subject to the umask.
    char path[] = "/tmp/qelsp-exporter-credentials-XXXXXX";
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "monitor:secret\n", 15), 15);
    close(fd);
    // Group and others both count as other users: 0640 and 0660 open the file to the group alone,
    // 0606 to the others alone, and 0644 to both for reading.
    for (const mode_t mode : {0644, 0606, 0640, 0660})
    {
        chmod(path, mode);
        DaemonProcess exporter({Exporter, "--source=cim", "--cim-credentials", path, "--web.listen-address=127.0.0.1:0"});
        EXPECT_EQ(exporter.Wait(), 2) << mode;
        EXPECT_NE(exporter.Errors().find(std::string("--cim-credentials: credentials file ") + path +
                                         ": readable or writable by other users"),
                  std::string::npos)
            << exporter.Errors();
        // The message may name the file but must not repeat the password in it.
        EXPECT_EQ(exporter.Errors().find("secret"), std::string::npos);
    }
    chmod(path, 0600);
    const ClosedPort nobody;
    // The same file with mode 0600 is accepted. The URL points to a port where nothing answers,
    // which does not stop the exporter from starting.
    DaemonProcess exporter({Exporter, "--source=cim", "--cim-url=http://127.0.0.1:" + std::to_string(nobody.Port()),
                            "--cim-credentials", path, "--web.listen-address=127.0.0.1:0"});
    EXPECT_TRUE(exporter.WaitForError("listening on")) << exporter.Errors();
    exporter.Signal(SIGTERM);
    EXPECT_EQ(exporter.Wait(), 0) << exporter.Errors();
    unlink(path);
}

// A reader never sees part of the file, however often it looks while the file is rewritten.
TEST(ExportTextfile, IsNeverSeenHalfWritten)
{
    char directory[] = "/tmp/qelsp-export-test-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string path = std::string(directory) + "/qelsp.prom";
    // An interval of 0.01 s rewrites the file up to a hundred times a second, so many of the 300
    // reads below fall close to a replacement. OnTerminal adds no --source here, since the command
    // is not the exporter.
    DaemonProcess exporter(OnTerminal({Qelsp, "export", "--textfile", path, "--interval", "0.01"}));

    unsigned complete = 0, reads = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Ends after 300 whole reads. The 30 seconds are only a limit against a hang, and running into
    // them fails the count below.
    while (complete < 300 && std::chrono::steady_clock::now() < limit)
    {
        // Until the first write there is no file, and the loop just tries again. Once opened, the
        // stream stays with the file it opened, even if another is renamed into its place
        // meanwhile.
        std::ifstream file(path);
        if (!file)
            continue;
        std::stringstream text;
        text << file.rdbuf();
        const std::string metrics = text.str();
        ++reads;
        // Whole: from the first family to the last sample, ending in a line feed.
        ASSERT_EQ(metrics.rfind("# HELP qelsp_up ", 0), 0u) << metrics;
        ASSERT_NE(metrics.find("qelsp_led_lit{name=\"Over Temperature\",handle=\"00040010\"} 0\n"), std::string::npos)
            << metrics;
        ASSERT_EQ(metrics.back(), '\n');
        ++complete;
    }
    EXPECT_EQ(complete, 300u);
    exporter.Signal(SIGTERM);
    EXPECT_EQ(exporter.Wait(), 0) << exporter.Errors();

    // Listed after the exporter has ended, so a temporary left by a write that the signal cut
    // short would be found.
    DIR* listing = opendir(directory);
    std::vector<std::string> names;
    while (const dirent* entry = readdir(listing))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..")
            names.push_back(entry->d_name);
    closedir(listing);
    EXPECT_EQ(names, std::vector<std::string>{"qelsp.prom"});
    unlink(path.c_str());
    rmdir(directory);
}

TEST(ExportTextfile, OnceWritesTheFailureAndExitsWithOneWhenTheLibraryDoesNotStart)
{
    char directory[] = "/tmp/qelsp-export-test-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string path = std::string(directory) + "/qelsp.prom";
    // Without the emulator there is no device on this machine.
    DaemonProcess once({Qelsp, "export", "--textfile", path});
    // Status 1 goes together with a file that was written: the collector still learns that the
    // service is down, and the code says why.
    EXPECT_EQ(once.Wait(), 1);
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    EXPECT_EQ(SampleValue(text.str(), "qelsp_up{collector=\"service\"}"), 0) << text.str();
    EXPECT_EQ(SampleValue(text.str(), "qelsp_service_start_code{result=\"SC_DRIVER_OPEN_FAILED\"}"), 6);
    unlink(path.c_str());

    DaemonProcess onTerminal(OnTerminal({Qelsp, "export", "--textfile", path}));
    EXPECT_EQ(onTerminal.Wait(), 0) << onTerminal.Errors();
    // The path is the file that the run before has just written, used here as if it were a
    // directory, so this step depends on the one above. The name ends in .prom, so it passes the
    // check of the path, and the write itself fails with 1.
    DaemonProcess noDirectory(OnTerminal({Qelsp, "export", "--textfile", path + "/under-a-file.prom"}));
    EXPECT_EQ(noDirectory.Wait(), 1);
    // Without --textfile the command line is incomplete, which is a usage error with status 2.
    DaemonProcess noPath({Qelsp, "export"});
    EXPECT_EQ(noPath.Wait(), 2);
    unlink(path.c_str());
    rmdir(directory);
}

// A path the collector would never read is a usage error that says why, before anything is written.
TEST(ExportTextfile, RefusesWhatTheCollectorNeverReads)
{
    char directory[] = "/tmp/qelsp-export-test-XXXXXX";
    ASSERT_NE(mkdtemp(directory), nullptr);
    const std::string dir = directory;
    const std::pair<std::string, std::string> cases[] = {
        {dir + "/", "names a directory: name the file in it, such as " + dir + "/qelsp.prom"},
        {dir, "names a directory: name the file in it, such as " + dir + "/qelsp.prom"},
        {dir + "/ok.txt", "does not end in .prom: node_exporter's textfile collector reads only *.prom files"},
    };
    for (const auto& [path, why] : cases)
    {
        DaemonProcess run(OnTerminal({Qelsp, "export", "--textfile", path}));
        EXPECT_EQ(run.Wait(), 2) << path;
        EXPECT_NE(run.Errors().find("qelsp export: --textfile: '" + path + "' " + why + "\nTry 'qelsp export --help'"),
                  std::string::npos)
            << run.Errors();
        // The system's own error text must not appear: it would mean that a write was tried before
        // the path was refused.
        EXPECT_EQ(run.Errors().find("Not a directory"), std::string::npos) << run.Errors();
    }
    DIR* listing = opendir(directory);
    // readdir also returns . and .., so a count of 2 means an empty directory. The entries are
    // counted before rmdir, which would fail silently on anything left behind.
    unsigned entries = 0;
    while (readdir(listing) != nullptr)
        ++entries;
    closedir(listing);
    EXPECT_EQ(entries, 2u) << "only . and .. in " << dir;
    rmdir(directory);
}
}
