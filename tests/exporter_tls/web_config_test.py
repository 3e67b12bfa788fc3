#!/usr/bin/env python3
"""qelsp-exporter serving over TLS with basic authentication (--web.config.file).

Certificates are made by openssl for the run: a CA, the exporter's certificate from it, a client
certificate from it and one from nowhere. Against the emulated terminal, one exporter requires a
verified client certificate, TLS 1.2 or later and a user's password; another takes TLS 1.0 and
later, without a client certificate, with two cipher suites. curl then shows what each
admits and refuses: wrong or no password 401, no client certificate or one from another CA and
TLS 1.1 refused in the handshake, a cipher suite not listed refused, plain HTTP not served. The
same TLS 1.1 client and cipher suites that the first refuses are served by the second, so each
refusal is the exporter's, not the client's. A bad file makes the exporter exit 2 naming it.

With --prometheus, a real Prometheus then scrapes the first exporter over TLS with a client
certificate and basic authentication (up 1, the terminal's sensors stored), and fails to with a
wrong password (401) and without a client certificate.

Usage: web_config_test.py EMULATOR EXPORTER [--prometheus]     (exit 77: a tool is missing)
"""
import json
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse
import urllib.request

SKIP = 77
STARTED = []
# bcrypt of "scrape-secret" at cost 10 (Python's crypt, that is libxcrypt).
HASH = "$2b$10$fIRQ857tSOVCcs3wDCc4wOnP4MpxLFKDuk2jQKfTIx6ClOP6iMe8y"


def fail(message):
    print("FAIL: " + message)
    stop_all()
    sys.exit(1)


def stop_all():
    for process in STARTED:
        if process.poll() is None:
            process.kill()
            process.wait()


def openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def make_certificates(work):
    """The CA, the server's (for 127.0.0.1), a client's from the CA, one from the CA for servers
    only, and one self-signed."""
    ec = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]
    path = lambda name: os.path.join(work, name)
    openssl("req", "-x509", *ec, "-keyout", path("ca.key"), "-out", path("ca.pem"), "-days", "2", "-subj", "/CN=test CA",
            "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=keyCertSign")
    for name, extensions in (("server", "subjectAltName=IP:127.0.0.1\nextendedKeyUsage=serverAuth\n"),
                             ("client", "extendedKeyUsage=clientAuth\n"),
                             ("server-only", "extendedKeyUsage=serverAuth\n")):
        with open(path(name + ".ext"), "w") as f:
            f.write(extensions)
        openssl("req", *ec, "-keyout", path(name + ".key"), "-out", path(name + ".csr"), "-subj", "/CN=" + name)
        openssl("x509", "-req", "-in", path(name + ".csr"), "-CA", path("ca.pem"), "-CAkey", path("ca.key"),
                "-CAcreateserial", "-out", path(name + ".pem"), "-days", "2", "-extfile", path(name + ".ext"))
    openssl("req", "-x509", *ec, "-keyout", path("rogue.key"), "-out", path("rogue.pem"), "-days", "2",
            "-subj", "/CN=client")


STRICT = """tls_server_config:
  cert_file: server.pem
  key_file: server.key
  client_auth_type: RequireAndVerifyClientCert
  client_ca_file: ca.pem
  min_version: TLS12
basic_auth_users:
  prometheus: '%s'
http_server_config:
  headers:
    X-Content-Type-Options: nosniff
""" % HASH

LENIENT = """tls_server_config:
  cert_file: server.pem
  key_file: server.key
  min_version: TLS10
  cipher_suites: [TLS_ECDHE_ECDSA_WITH_AES_128_GCM_SHA256, TLS_ECDHE_ECDSA_WITH_AES_128_CBC_SHA]
"""


class Exporter:
    """qelsp-exporter on the emulated terminal, on a free loopback port."""

    def __init__(self, emulator, program, config, log_path):
        self.log_path = log_path
        self.log = open(log_path, "w")
        self.process = subprocess.Popen(
            [emulator, "--", program, "--source=device", "--web.listen-address=127.0.0.1:0",
             "--web.config.file=" + config], stdout=self.log, stderr=subprocess.STDOUT)
        STARTED.append(self.process)
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            found = re.search(r"listening on (\S+) \(TLS\),", self.text())
            if found:
                self.address = found.group(1)
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        fail("the exporter did not start listening over TLS:\n" + self.text())

    def text(self):
        with open(self.log_path) as f:
            return f.read()


def curl(work, url, *options):
    """(curl's exit status, HTTP status or 0, the headers)."""
    result = subprocess.run(["curl", "-s", "-o", os.devnull, "-D", "-", "-w", "\n%{http_code}", "--max-time", "20",
                             "--cacert", os.path.join(work, "ca.pem"), *options, url],
                            capture_output=True, text=True)
    headers, _, code = result.stdout.rpartition("\n")
    return result.returncode, int(code or 0), headers


def check_clients(work, strict, lenient):
    client = ["--cert", os.path.join(work, "client.pem"), "--key", os.path.join(work, "client.key")]
    rogue = ["--cert", os.path.join(work, "rogue.pem"), "--key", os.path.join(work, "rogue.key")]
    servers_only = ["--cert", os.path.join(work, "server-only.pem"), "--key", os.path.join(work, "server-only.key")]
    password = ["-u", "prometheus:scrape-secret"]
    # The client's own floor of TLS 1.2 lowered, so that a refusal of 1.1 is the server's.
    tls11 = ["--tlsv1.1", "--tls-max", "1.1", "--ciphers", "DEFAULT@SECLEVEL=0"]
    s, l = "https://%s/metrics" % strict.address, "https://%s/metrics" % lenient.address
    cases = [  # what, URL, options, served (HTTP status), refused (0) or refused in the handshake (35)
        ("a user's password and the client certificate", s, client + password, 200),
        ("a wrong password", s, client + ["-u", "prometheus:guess"], 401),
        ("no password", s, client, 401),
        ("an unknown user", s, client + ["-u", "root:scrape-secret"], 401),
        ("no client certificate", s, password, 0),
        # Over TLS 1.2 the client learns of it in the handshake; over 1.3, once it has sent it.
        ("no client certificate, TLS 1.2", s, password + ["--tls-max", "1.2"], 35),
        ("a client certificate of another CA", s, rogue + password, 0),
        ("a certificate of the CA for servers only", s, servers_only + password, 0),
        ("TLS 1.1 below min_version TLS12", s, client + password + tls11, 35),
        ("TLS 1.1 where min_version is TLS10", l, tls11, 200),
        ("TLS 1.2 with the listed cipher suite", l, ["--tls-max", "1.2", "--ciphers", "ECDHE-ECDSA-AES128-GCM-SHA256"], 200),
        ("TLS 1.2 with a suite not listed", l, ["--tls-max", "1.2", "--ciphers", "ECDHE-ECDSA-AES256-GCM-SHA384"], 35),
        ("plain HTTP on the TLS port", "http://%s/metrics" % strict.address, client + password, 0),
    ]
    for what, url, options, expected in cases:
        status, code, headers = curl(work, url, *options)
        # 35: curl's "handshake failed"
        if expected == 35 and status != 35:
            fail("%s: expected the TLS handshake to fail, got curl status %d" % (what, status))
        expected = 0 if expected == 35 else expected
        if code != expected:
            fail("%s: expected %s, got HTTP %d (curl status %d)\n%s" % (what, expected or "a refusal", code, status, headers))
        if code == 401 and "WWW-Authenticate: Basic" not in headers:
            fail("%s: a 401 must ask for basic authentication:\n%s" % (what, headers))
        if url == s and code and "X-Content-Type-Options: nosniff" not in headers:
            fail("%s: the configured header is missing:\n%s" % (what, headers))
        print("ok: %s -> %s" % (what, code or "refused (curl %d)" % status))
    for exporter in (strict, lenient):
        if exporter.process.poll() is not None:
            fail("an exporter ended under these clients:\n" + exporter.text())


def check_bad_file(emulator, program, work):
    bad = os.path.join(work, "bad.yml")
    with open(bad, "w") as f:
        f.write(STRICT.replace("TLS12", "TLS14"))
    result = subprocess.run([emulator, "--", program, "--source=device", "--web.listen-address=127.0.0.1:0",
                             "--web.config.file=" + bad], capture_output=True, text=True, timeout=30)
    expected = "web configuration file '%s': tls_server_config.min_version: 'TLS14'" % bad
    if result.returncode != 2 or expected not in result.stderr:
        fail("a bad min_version: expected exit 2 naming the file and key, got %d:\n%s" % (result.returncode, result.stderr))
    print("ok: a bad web configuration file -> exit 2, naming file and key")


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def check_prometheus(work, strict):
    tls = {"ca_file": os.path.join(work, "ca.pem"), "cert_file": os.path.join(work, "client.pem"),
           "key_file": os.path.join(work, "client.key")}
    jobs = {"good": (tls, "scrape-secret"), "wrong-password": (tls, "guess"),
            "no-client-certificate": ({"ca_file": tls["ca_file"]}, "scrape-secret")}
    config = {"global": {"scrape_interval": "1s", "scrape_timeout": "1s"},
              "scrape_configs": [{"job_name": job, "scheme": "https", "tls_config": tls_config,
                                  "basic_auth": {"username": "prometheus", "password": secret},
                                  "static_configs": [{"targets": [strict.address]}]}
                                 for job, (tls_config, secret) in jobs.items()]}
    path = os.path.join(work, "prometheus.yml")
    with open(path, "w") as f:
        json.dump(config, f)
    port = free_port()
    log = open(os.path.join(work, "prometheus.log"), "w")
    process = subprocess.Popen(["prometheus", "--config.file=" + path, "--storage.tsdb.path=" + os.path.join(work, "data"),
                                "--web.listen-address=127.0.0.1:%d" % port, "--log.level=warn"],
                               stdout=log, stderr=subprocess.STDOUT)
    STARTED.append(process)
    api = "http://127.0.0.1:%d/api/v1/" % port

    def get(what):
        with urllib.request.urlopen(api + what, timeout=10) as reply:
            return json.load(reply)["data"]

    deadline, targets = time.monotonic() + 60, {}
    while time.monotonic() < deadline:
        try:
            targets = {t["labels"]["job"]: t for t in get("targets")["activeTargets"] if t["lastScrape"][:4] != "0001"}
        except OSError:
            pass
        if len(targets) == 3 and targets["good"]["health"] == "up":
            break
        time.sleep(0.5)
    if len(targets) != 3 or targets["good"]["health"] != "up":
        fail("Prometheus did not scrape every job, or not the good one:\n%s" % json.dumps(targets, indent=1))
    sensors = get("query?query=" + urllib.parse.quote('count(qelsp_sensor_state{job="good",state="Ok"})'))["result"]
    if not sensors or int(sensors[0]["value"][1]) == 0:
        fail("no sensor states stored from the scrape over TLS: %s" % sensors)
    print("ok: Prometheus scraped over TLS with basic auth: up, %s sensors Ok" % sensors[0]["value"][1])
    for job, expected in (("wrong-password", "401"), ("no-client-certificate", "")):
        target = targets[job]
        if target["health"] != "down" or expected not in target["lastError"]:
            fail("%s: expected the scrape refused (%s), got %s: %s" % (job, expected or "TLS", target["health"],
                                                                        target["lastError"]))
        print("ok: Prometheus %s -> down: %s" % (job, target["lastError"]))


def main():
    args = sys.argv[1:]
    with_prometheus = "--prometheus" in args
    args = [a for a in args if a != "--prometheus"]
    if len(args) != 2:
        print(__doc__)
        return 2
    for tool in ["openssl", "curl"] + (["prometheus"] if with_prometheus else []):
        if shutil.which(tool) is None:
            print("SKIPPED: %s not found (tools/install-deps installs it)" % tool)
            return SKIP
    emulator, program = args
    with tempfile.TemporaryDirectory() as work:
        make_certificates(work)
        configs = {}
        for name, text in (("strict", STRICT), ("lenient", LENIENT)):
            configs[name] = os.path.join(work, name + ".yml")
            with open(configs[name], "w") as f:
                f.write(text)
        strict = Exporter(emulator, program, configs["strict"], os.path.join(work, "strict.log"))
        lenient = Exporter(emulator, program, configs["lenient"], os.path.join(work, "lenient.log"))
        check_clients(work, strict, lenient)
        check_bad_file(emulator, program, work)
        if with_prometheus:
            check_prometheus(work, strict)
        stop_all()
    print("PASSED")
    return 0


if __name__ == "__main__":
    sys.exit(main())
