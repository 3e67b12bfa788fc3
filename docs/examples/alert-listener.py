#!/usr/bin/env python3
"""A minimal CIM-XML indication listener for trying alert subscriptions (docs/deployment.md).

Listens on 127.0.0.1 at the port given (default 5999), so that only an object manager on this
machine can deliver, and prints one line per ZEB_SpNumericSensorAlert it delivers: the indication
time, the sensor's Name and its new state. Stop it with Ctrl-C. For monitoring in production use
your management station's own listener.
"""
import html
import http.server
import re
import sys


class Listener(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        length = self.headers.get("Content-Length", "")
        if not length.isdigit() or int(length) > 1 << 20:
            self.send_error(411 if not length.isdigit() else 413)
            return
        body = self.rfile.read(int(length)).decode("utf-8", "replace")
        values = {name: html.unescape(value) for name, value in
                  re.findall(r'<PROPERTY NAME="(\w+)"[^>]*>\s*<VALUE>([^<]*)</VALUE>', body)}
        print(values.get("IndicationTime"), values.get("Name"), values.get("CurrentState"), flush=True)
        # The object manager waits for an export response to the request's message id.
        message = re.search(r'<MESSAGE ID="([^"]*)"', body)
        reply = ('<?xml version="1.0" encoding="utf-8"?><CIM CIMVERSION="2.0" DTDVERSION="2.0">'
                 '<MESSAGE ID="%s" PROTOCOLVERSION="1.0"><SIMPLEEXPRSP>'
                 '<EXPMETHODRESPONSE NAME="ExportIndication"/></SIMPLEEXPRSP></MESSAGE></CIM>'
                 % (html.escape(message.group(1)) if message else "0")).encode()
        self.send_response(200)
        self.send_header("Content-Type", 'application/xml; charset="utf-8"')
        self.send_header("CIMExport", "MethodResponse")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


port = int(sys.argv[1]) if len(sys.argv) > 1 else 5999
http.server.HTTPServer(("127.0.0.1", port), Listener).serve_forever()
