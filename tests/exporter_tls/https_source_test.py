#!/usr/bin/env python3
"""qelsp-exporter reading through an object manager over HTTPS.

A small HTTPS server on loopback answers the exporter's enumerations with the responses recorded
from SFCB (its message IDs made the request's) and refuses every other operation. With the
server's certificate as --cim-ca-file the exporter must serve the recorded sensors; without it,
or with a URL whose host the certificate does not name, it must refuse the server (libcurl code
60) and say so in qelsp_source_error rather than read anything.

Usage: https_source_test.py EXPORTER RECORDED_DIR     (exit 77: a tool is missing)
"""
import http.server
import os
import re
import shutil
import signal
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

SKIP = 77
# Every exporter started, so that a failing check leaves none running.
STARTED = []


def fail(message):
    print("FAIL: " + message)
    for process in STARTED:
        if process.poll() is None:
            process.kill()
    sys.exit(1)


def make_certificate(directory):
    key, cert = os.path.join(directory, "key.pem"), os.path.join(directory, "cert.pem")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256",
                    "-nodes", "-keyout", key, "-out", cert, "-days", "2", "-subj", "/CN=localhost",
                    "-addext", "subjectAltName=DNS:localhost"],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return key, cert


def recorded_answers(recorded):
    def body(name):
        with open(os.path.join(recorded, name), "rb") as f:
            return f.read()
    return {"ZEB_SpNumericSensor": body("enumerate-sensors.xml"), "ZEB_LedAlarmDevice": body("enumerate-leds.xml")}


def error_answer(message_id, method):
    return ('<?xml version="1.0" encoding="utf-8" ?>\n<CIM CIMVERSION="2.0" DTDVERSION="2.0">'
            '<MESSAGE ID="%s" PROTOCOLVERSION="1.0"><SIMPLERSP><IMETHODRESPONSE NAME="%s">'
            '<ERROR CODE="7" DESCRIPTION="not served here"/></IMETHODRESPONSE></SIMPLERSP></MESSAGE></CIM>'
            % (message_id, method)).encode()


def start_server(key, cert, answers):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def do_POST(self):
            request = self.rfile.read(int(self.headers.get("Content-Length", "0"))).decode("utf-8", "replace")
            message_id = re.search(r'<MESSAGE ID="([^"]*)"', request)
            method = re.search(r'<IMETHODCALL NAME="([^"]*)"', request)
            class_name = re.search(r'<CLASSNAME NAME="([^"]*)"', request)
            message_id = message_id.group(1) if message_id else "0"
            method = method.group(1) if method else "?"
            recorded = answers.get(class_name.group(1)) if class_name and method == "EnumerateInstances" else None
            if recorded is None:
                body = error_answer(message_id, method)
            else:
                body = re.sub(rb'<MESSAGE ID="[^"]*"', b'<MESSAGE ID="' + message_id.encode() + b'"', recorded, count=1)
            self.send_response(200)
            self.send_header("Content-Type", 'application/xml; charset="utf-8"')
            self.send_header("Content-Length", str(len(body)))
            self.send_header("CIMOperation", "MethodResponse")
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Exporter:
    """One qelsp-exporter process in cim mode, on a free loopback port."""

    def __init__(self, program, url, extra, log_path):
        self.log_path = log_path
        self.log = open(log_path, "w")
        self.process = subprocess.Popen(
            [program, "--source=cim", "--cim-url=" + url, "--cim-timeout=3", "--web.listen-address=127.0.0.1:0",
             "--listener-address=127.0.0.1:0"] + extra, stdout=self.log, stderr=subprocess.STDOUT)
        STARTED.append(self.process)
        self.address = self._bound_address()

    def _bound_address(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline:
            with open(self.log_path) as f:
                found = re.search(r"listening on (\S+),", f.read())
            if found:
                return found.group(1)
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        fail("the exporter did not start listening:\n" + open(self.log_path).read())

    def metrics_when(self, condition, what):
        """The first /metrics text that meets the condition, polled for at most 20 s."""
        deadline, text = time.monotonic() + 20, ""
        while time.monotonic() < deadline:
            with urllib.request.urlopen("http://%s/metrics" % self.address, timeout=10) as reply:
                text = reply.read().decode()
            if condition(text):
                return text
            time.sleep(0.1)
        fail("%s did not show in /metrics:\n%s\nexporter log:\n%s" % (what, text, open(self.log_path).read()))

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        if self.process.wait(timeout=30) != 0:
            fail("the exporter ended with status %d:\n%s" % (self.process.returncode, open(self.log_path).read()))
        self.log.close()


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    if shutil.which("openssl") is None:
        print("SKIPPED: openssl not found (tools/install-deps installs it)")
        return SKIP
    program, recorded = sys.argv[1], sys.argv[2]
    with tempfile.TemporaryDirectory() as work:
        key, cert = make_certificate(work)
        server = start_server(key, cert, recorded_answers(recorded))
        port = server.server_address[1]

        trusted = Exporter(program, "https://localhost:%d" % port, ["--cim-ca-file=" + cert],
                           os.path.join(work, "trusted.log"))
        text = trusted.metrics_when(lambda t: 'qelsp_up{collector="service"} 1' in t, "a read over HTTPS")
        fans = [line for line in text.splitlines() if line.startswith("qelsp_fan_speed_rpm{")]
        if len(fans) != 3 or 'name="CPU Fan"' not in "".join(fans):
            fail("expected the three recorded fans, CPU Fan among them:\n" + text)
        if 'source="cim"' not in text or "qelsp_source_error" in text:
            fail("a good read must carry source cim and no source error:\n" + text)
        trusted.stop()

        refusals = [("a server whose certificate is not trusted", "https://localhost:%d" % port, []),
                    ("a host the certificate does not name", "https://127.0.0.1:%d" % port,
                     ["--cim-ca-file=" + cert])]
        for what, url, extra in refusals:
            exporter = Exporter(program, url, extra, os.path.join(work, "refused.log"))
            text = exporter.metrics_when(lambda t: 'kind="transport",code="60"' in t, "the refusal of " + what)
            if 'qelsp_up{collector="service"} 0' not in text or "qelsp_fan_speed_rpm{" in text:
                fail("%s: nothing may be read from the server:\n%s" % (what, text))
            exporter.stop()
        server.shutdown()
    print("PASSED: read over HTTPS with the server's certificate; refused without it and for another host name")
    return 0


if __name__ == "__main__":
    sys.exit(main())
