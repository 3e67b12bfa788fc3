#!/usr/bin/env python3
"""A CIM-XML indication listener for the tests against real object managers.

Usage: cimxml-listener.py PORT OUTPUT

Listens on 127.0.0.1:PORT only and appends one JSON object per delivered indication to OUTPUT:
{"class": ..., "properties": {name: value or [values] or null}}. Requests from any other
address, other methods, oversized or malformed bodies are refused (and noted on stderr), so
that nothing but a local object manager's export can add a line.
"""
import http.server
import ipaddress
import json
import sys
import threading
import xml.etree.ElementTree as ElementTree

MAX_BODY = 1 << 20


def indication_of(body):
    root = ElementTree.fromstring(body)
    message = root.find("MESSAGE")
    call = root.find("MESSAGE/SIMPLEEXPREQ/EXPMETHODCALL")
    if message is None or call is None or call.get("NAME") != "ExportIndication":
        raise ValueError("not an ExportIndication request")
    instance = call.find("EXPPARAMVALUE/INSTANCE")
    if instance is None:
        raise ValueError("no indication instance")
    properties = {}
    for element in instance:
        name = element.get("NAME")
        if element.tag == "PROPERTY":
            value = element.find("VALUE")
            properties[name] = (value.text or "") if value is not None else None
        elif element.tag == "PROPERTY.ARRAY":
            values = element.findall("VALUE.ARRAY/VALUE")
            properties[name] = [v.text or "" for v in values] if element.find("VALUE.ARRAY") is not None else None
    return message.get("ID", "0"), {"class": instance.get("CLASSNAME"), "properties": properties}


def export_response(message_id):
    response = ElementTree.Element("CIM", CIMVERSION="2.0", DTDVERSION="2.0")
    message = ElementTree.SubElement(response, "MESSAGE", ID=message_id, PROTOCOLVERSION="1.0")
    reply = ElementTree.SubElement(message, "SIMPLEEXPRSP")
    ElementTree.SubElement(reply, "EXPMETHODRESPONSE", NAME="ExportIndication")
    return b'<?xml version="1.0" encoding="utf-8"?>' + ElementTree.tostring(response)


class Listener(http.server.BaseHTTPRequestHandler):
    output = None
    output_lock = threading.Lock()  # one writer at a time: the server answers in threads

    def refuse(self, status, reason):
        print("cimxml-listener: refused from %s: %s" % (self.client_address[0], reason), file=sys.stderr, flush=True)
        self.send_error(status, reason)

    def do_POST(self):
        if not ipaddress.ip_address(self.client_address[0]).is_loopback:
            return self.refuse(403, "only local object managers may deliver")
        try:
            length = int(self.headers.get("Content-Length", ""))
        except ValueError:
            return self.refuse(411, "a Content-Length is needed")
        if length < 0 or length > MAX_BODY:
            return self.refuse(413, "body size %d out of range" % length)
        try:
            message_id, indication = indication_of(self.rfile.read(length))
        except (ElementTree.ParseError, ValueError) as error:
            return self.refuse(400, str(error))
        with self.output_lock:
            self.output.write(json.dumps(indication) + "\n")
            self.output.flush()
        reply = export_response(message_id)
        self.send_response(200)
        self.send_header("Content-Type", 'application/xml; charset="utf-8"')
        self.send_header("CIMExport", "MethodResponse")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def do_GET(self):
        self.refuse(405, "only CIM-XML exports are taken")

    def log_message(self, *args):
        pass


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: cimxml-listener.py PORT OUTPUT")
    Listener.output = open(sys.argv[2], "a", encoding="utf-8")
    server = http.server.ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Listener)
    print("cimxml-listener: listening on 127.0.0.1:%d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
