// Scrape latency of the exporter's /metrics, with 1 and with 16 clients on keep-alive
// connections as Prometheus holds them, against two baselines in the same run: the same HTTP
// server (libmicrohttpd, same threading and limits) serving the same bytes from memory, and
// node_exporter serving the same metrics from its textfile collector. The three take turns in
// rounds, so that they meet the machine's load alike.

#include "BenchRun.h"
#include "exporter/DaemonProcess.h"
#include "exporter/HttpClient.h"
#include "support/EmulatorControl.h"

#include "Collector.h"
#include "Exporter.h"
#include "ListenSocket.h"
#include "MetricsText.h"
#include "TerminalIdentity.h"
#include "TextfileWriter.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{
using Clock = std::chrono::steady_clock;

const char NodeExporter[] = "/usr/bin/prometheus-node-exporter";
const int Rounds = 10;

// Port 0 lets the kernel pick a free port, which is then read back from the text after the last
// colon of the bound address. The socket is returned open, and the caller decides what becomes of
// it.
int ListenOnLoopback(unsigned& port)
{
    const int socket = qelsp::OpenListeningSocket({"127.0.0.1", "0"});
    const std::string bound = qelsp::BoundAddress(socket);
    port = static_cast<unsigned>(std::stoul(bound.substr(bound.rfind(':') + 1)));
    return socket;
}

// Every scrape's time in microseconds: `clients` connections at once, each `requests` GETs.
void Scrape(unsigned port, const std::string& path, int clients, int requests, std::vector<double>& into)
{
    // Guards `into` and `failed`. Each thread gathers its times in a vector of its own and takes
    // the lock only when its requests are over, so clients never wait for each other between timed
    // requests.
    std::mutex lock;
    std::vector<std::thread> threads;
    bool failed = false;
    for (int c = 0; c < clients; ++c)
        threads.emplace_back([&] {
            std::vector<double> mine;
            try
            {
                KeepAliveClient client(port);
                for (int r = 0; r < requests; ++r)
                {
                    const auto begin = Clock::now();
                    const HttpResponse response = client.Get(path);
                    mine.push_back(std::chrono::duration<double, std::micro>(Clock::now() - begin).count());
                    if (response.status != 200 || response.body.empty())
                        throw std::runtime_error("status " + std::to_string(response.status));
                }
            }
            catch (const std::exception&)
            {
                // An exception leaving a thread's function would end the program, so it becomes a
                // flag that Scrape turns into an exception after the joins. This guard is released
                // at the end of the handler, before the same mutex is locked again below.
                std::lock_guard<std::mutex> guard(lock);
                failed = true;
            }
            std::lock_guard<std::mutex> guard(lock);
            into.insert(into.end(), mine.begin(), mine.end());
        });
    for (std::thread& thread : threads)
        thread.join();
    if (failed)
        throw std::runtime_error("a scrape of port " + std::to_string(port) + " failed");
}

// Nearest rank on a sorted copy, so the caller's samples keep their order. With 5 samples the
// median has rank ceil(2.5) = 3, index 2, and the 99th percentile rank ceil(4.95) = 5, the
// largest. `values` must not be empty.
double Percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    const size_t rank = static_cast<size_t>(std::ceil(fraction * static_cast<double>(values.size())));
    return values[std::max<size_t>(rank, 1) - 1];
}

// node_exporter with the textfile collector alone, on the directory, on a port free a moment
// ago; null when it is not installed.
std::unique_ptr<DaemonProcess> StartNodeExporter(const std::string& directory, unsigned& port)
{
    if (access(NodeExporter, X_OK) != 0)
        return nullptr;
    // node_exporter is given a port number, not an open socket, so the socket that found the port
    // has to be closed before the process can bind it.
    close(ListenOnLoopback(port));
    auto process = std::make_unique<DaemonProcess>(std::vector<std::string>{
        NodeExporter, "--web.listen-address=127.0.0.1:" + std::to_string(port), "--collector.disable-defaults",
        "--collector.textfile", "--collector.textfile.directory=" + directory, "--web.disable-exporter-metrics"});
    // Waits for the log line that says it is listening, so that the first scrape does not meet a
    // closed port.
    if (!process->WaitForError("Listening on"))
        throw std::runtime_error("node_exporter did not start: " + process->Errors());
    return process;
}

// Waits for a full page from the exporter, hands those bytes to both baselines, then times the
// three servers in turn with the same number of clients and requests.
void BM_ExporterScrape(benchmark::State& state)
{
    const int clients = static_cast<int>(state.range(0));
    // Requests per client and round. Over 10 rounds a single client gives 10 * 200 = 2000 samples
    // per server, and 16 clients give 10 * 16 * 25 = 4000.
    const int requests = BenchRun::Quick() ? 5 : (clients == 1 ? 200 : 25);
    char directory[] = "/tmp/qelsp-bench-XXXXXX";
    if (mkdtemp(directory) == nullptr)
        return BenchRun::Fail(state, "no temporary directory");
    const std::string textfile = std::string(directory) + "/qelsp.prom";
    try
    {
        // Declared before the exporter and so destroyed after it: the emulator is there for the
        // exporter's whole life.
        EmulatorControl emulator;
        unsigned exporterPort = 0, memoryPort = 0;
        qelsp::Exporter exporter({}, std::make_unique<qelsp::Collector>("bench", qelsp::BiosVersionPath),
                                 ListenOnLoopback(exporterPort), [](qelsp::LogLevel, const std::string&) {});
        std::string bytes;
        // The exporter answers scrapes before its service is up, so the page is fetched again
        // until the LED metric shows up, for at most 20 s. A page taken too early would give the
        // baselines less to send than the exporter sends later.
        const auto limit = Clock::now() + std::chrono::seconds(20);
        while (bytes.find("qelsp_led_lit") == std::string::npos && Clock::now() < limit)
            bytes = HttpGet(exporterPort, "/metrics").body;
        if (bytes.find("qelsp_led_lit") == std::string::npos)
            return BenchRun::Fail(state, "the exporter did not start its service");
        // The handler answers any path and reads `bytes` by reference, so `bytes` must outlive
        // this server and stay unchanged while it runs.
        qelsp::HttpServer memory(ListenOnLoopback(memoryPort),
                                 [&](const std::string&, const qelsp::HttpServer::Query&) { return qelsp::HttpReply{200, qelsp::MetricsContentType, bytes}; },
                                 qelsp::HttpServer::Limits{});
        std::string error;
        if (!qelsp::WriteFileAtomically(textfile, bytes, error))
            return BenchRun::Fail(state, error);
        unsigned nodePort = 0;
        const std::unique_ptr<DaemonProcess> node = StartNodeExporter(directory, nodePort);

        for (auto _ : state)
        {
            // Samples of all rounds are pooled, and the percentiles are taken over the whole pool
            // rather than averaged from round to round.
            std::vector<double> ours, fromMemory, fromNode;
            for (int round = 0; round < (BenchRun::Quick() ? 1 : Rounds); ++round)
            {
                Scrape(exporterPort, "/metrics", clients, requests, ours);
                Scrape(memoryPort, "/metrics", clients, requests, fromMemory);
                if (node)
                    Scrape(nodePort, "/metrics", clients, requests, fromNode);
            }
            const double medianOurs = Percentile(ours, 0.5), p99Ours = Percentile(ours, 0.99);
            state.counters["median_us"] = medianOurs;
            state.counters["p99_us"] = p99Ours;
            state.counters["memory_median_us"] = Percentile(fromMemory, 0.5);
            state.counters["memory_p99_us"] = Percentile(fromMemory, 0.99);
            // A quotient of two percentiles, not a percentile of paired requests. 300 us against
            // 200 us gives 1.5: the exporter takes half as long again as the same server sending
            // ready-made bytes.
            state.counters["ratio_median"] = medianOurs / Percentile(fromMemory, 0.5);
            state.counters["ratio_p99"] = p99Ours / Percentile(fromMemory, 0.99);
            state.counters["scrapes"] = static_cast<double>(ours.size());
            // Without node_exporter its counters are left out rather than set to zero, and its
            // vector, which is empty then, never reaches Percentile.
            if (node)
            {
                state.counters["node_median_us"] = Percentile(fromNode, 0.5);
                state.counters["node_p99_us"] = Percentile(fromNode, 0.99);
                state.counters["node_ratio_median"] = medianOurs / Percentile(fromNode, 0.5);
                state.counters["node_ratio_p99"] = p99Ours / Percentile(fromNode, 0.99);
            }
        }
        if (!node)
            state.SetLabel("node_exporter not installed: no node_* figures");
    }
    catch (const std::exception& failure)
    {
        BenchRun::Fail(state, failure.what());
    }
    unlink(textfile.c_str());
    rmdir(directory);
}
}

// The argument is the number of clients. One iteration is enough because the rounds repeat the
// work inside it; the reported time spans all servers and rounds, so the latencies are in the
// counters.
BENCHMARK(BM_ExporterScrape)->Arg(1)->Arg(16)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
