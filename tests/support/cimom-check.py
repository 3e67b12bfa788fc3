#!/usr/bin/env python3
"""Checks what a real object manager returned for the provider's classes (tools/test-cimom).

  cimom-check.py instances CLASS MOF PROFILE EIN_OUTPUT EI_OUTPUT
      the object paths of `wbemcli ein` and the instances of `wbemcli -nl ei`: one per sensor
      or LED of the emulator profile, named after it, every property with a value declared in
      the class, readings and thresholds as the profile states them
  cimom-check.py alerts DELIVERED SENSOR STATE...
      the indications a listener wrote (one JSON object a line): exactly the states given, in
      that order, for the sensor whose Name begins with SENSOR, each with IndicationTime
  cimom-check.py metrics CIM_METRICS DEVICE_METRICS
      two scrapes of /metrics, from the exporter reading through the object manager and from one
      reading the device: the same series with the same values, apart from the source label,
      the series of the alert listener (qelsp_cim_*) and each exporter's own (qelsp_exporter_*,
      process_*), which are of its process
  cimom-check.py changes STATUS_PAGE SENSOR STATE...
      the exporter's status page: its recent state changes of the sensor whose name begins with
      SENSOR are exactly the states given, oldest first
  cimom-check.py failure METRICS WHAT
      a scrape while the object manager fails: a collector with qelsp_up 0, and a series whose
      labels name the error (WHAT: timeout or connect)
  cimom-check.py free-ports N
      prints N distinct loopback TCP ports that are free now, one a line (each bound to port 0
      and let go), for the servers the run starts
  cimom-check.py capture PORT DELIVERED DIRECTORY
      the test listener (cimxml-listener.py) that also keeps each export body it takes, as
      DIRECTORY/body-N.xml, to post again
  cimom-check.py forge BODY
      prints BODY as a new alert of the same sensor and state: IndicationTime now, the next
      SequenceNumber
  cimom-check.py post URL BODY
      posts BODY (- for standard input) as an ExportIndication; prints the HTTP status, or
      "refused" and why when the listener closes the connection; exit 0 only for 200

Prints each fault and exits 1 when there is any.
"""
import http.client
import itertools
import os
import re
import runpy
import socket
import sys
import time
import tomllib
import types
import urllib.parse

# Profile table, and the factor from the profile's unit to the provider's integers.
SENSOR_KINDS = {"voltage": 1000, "fan": 1, "temperature": 10}
THRESHOLDS = {
    "lower_non_critical": "LowerThresholdNonCritical",
    "lower_critical": "LowerThresholdCritical",
    "upper_non_critical": "UpperThresholdNonCritical",
    "upper_critical": "UpperThresholdCritical",
}

faults = []


def fault(text):
    faults.append(text)


def declared_properties(mof_text, class_name):
    """The property names a class of the MOF declares itself."""
    match = re.search(r"\bclass\s+%s\b[^{]*\{(.*?)\n\};" % re.escape(class_name), mof_text, re.S)
    if not match:
        sys.exit("cimom-check: class %s is not in the MOF" % class_name)
    body = re.sub(r"//[^\n]*", "", match.group(1))
    body = re.sub(r"\[[^\]]*\]", "", re.sub(r'"(?:[^"\\]|\\.)*"', '""', body))
    return set(re.findall(r"\b\w+\s+(\w+)\s*(?:\[\s*\])?\s*(?:=[^;]*)?;", body))


def parse_instances(ei_text):
    """`wbemcli -nl ei` output: a path line, then -Name=value lines, per instance."""
    instances = []
    for line in ei_text.splitlines():
        if line.startswith("-") and instances:
            name, _, value = line[1:].partition("=")
            instances[-1][name] = value
        elif line.strip():
            instances.append({})
    return instances


def unquoted(value):
    return value[1:-1] if len(value) >= 2 and value[0] == '"' and value[-1] == '"' else value


def expected_devices(profile, class_name):
    if class_name == "ZEB_LedAlarmDevice":
        return [(led["description"], None, led) for led in profile.get("led", [])]
    return [(sensor["description"], kind, sensor) for kind in SENSOR_KINDS for sensor in profile.get(kind, [])]


def check_readings(name, kind, sensor, instance):
    factor = SENSOR_KINDS[kind]
    wanted = {"CurrentReading": sensor.get("reading", sensor.get("nominal"))}
    wanted.update({prop: sensor.get(key) for key, prop in THRESHOLDS.items()})
    for prop, value in wanted.items():
        if value is None:
            continue
        if instance.get(prop) != str(round(value * factor)):
            fault("%s: %s is %r, the profile gives %s" % (name, prop, instance.get(prop), round(value * factor)))


def check_instances(class_name, mof_path, profile_path, ein_path, ei_path):
    with open(mof_path, encoding="utf-8") as mof:
        declared = declared_properties(mof.read(), class_name)
    with open(profile_path, "rb") as profile_file:
        devices = expected_devices(tomllib.load(profile_file), class_name)
    with open(ein_path, encoding="utf-8") as ein:
        paths = [line for line in ein.read().splitlines() if line.strip()]
    with open(ei_path, encoding="utf-8") as ei:
        instances = parse_instances(ei.read())

    path_names = sorted(re.sub(r"\(.*", "", m.group(1)) for p in paths for m in [re.search(r'\.Name="([^"]*)"', p)] if m)
    if len(path_names) != len(paths) or any(":%s." % class_name not in p for p in paths):
        fault("ein gave paths that are not %s paths keyed by Name: %s" % (class_name, paths))
    if path_names != sorted(d[0] for d in devices):
        fault("ein names %s, the profile %s" % (path_names, sorted(d[0] for d in devices)))
    if len(instances) != len(devices):
        fault("ei gave %d instances, the profile has %d" % (len(instances), len(devices)))

    by_description = {unquoted(i.get("Name", "")).split("(")[0]: i for i in instances}
    for description, kind, device in devices:
        instance = by_description.get(description)
        if instance is None:
            fault("ei has no instance for %s" % description)
            continue
        name = unquoted(instance["Name"])
        undeclared = [p for p, v in instance.items() if v != "" and p not in declared]
        if undeclared:
            fault("%s: properties with values that %s does not declare: %s" % (name, class_name, undeclared))
        missing = sorted(declared - set(instance))
        if missing:
            fault("%s: declared properties missing from the instance: %s" % (name, missing))
        if unquoted(instance.get("CreationClassName", "")) != class_name:
            fault("%s: CreationClassName is %s" % (name, instance.get("CreationClassName")))
        if kind is not None:
            if unquoted(instance.get("CurrentState", "")) != "Ok":
                fault("%s: CurrentState is %s before any alert" % (name, instance.get("CurrentState")))
            check_readings(name, kind, device, instance)


def check_alerts(delivered_path, sensor, states):
    import json

    with open(delivered_path, encoding="utf-8") as delivered:
        alerts = [json.loads(line) for line in delivered if line.strip()]
    seen = []
    for alert in alerts:
        properties = alert.get("properties", {})
        if alert.get("class") != "ZEB_SpNumericSensorAlert":
            fault("an indication of class %s arrived" % alert.get("class"))
        if not (properties.get("Name") or "").startswith(sensor):
            fault("an alert for %r arrived" % properties.get("Name"))
            continue
        if not re.fullmatch(r"\d{14}\.\d{6}[+-]\d{3}", properties.get("IndicationTime") or ""):
            fault("alert without a valid IndicationTime: %s" % properties)
        seen.append(properties.get("CurrentState"))
    if seen != states:
        fault("alerts for %s: %s; expected %s" % (sensor, seen, states))


def series(path):
    """The samples of a scrape without comments, timestamps, the source label, the series only
    cim mode has (qelsp_cim_*) or those of the exporter's own process, sorted."""
    samples = []
    with open(path, encoding="utf-8") as scrape:
        for line in scrape:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            match = re.fullmatch(r"([a-zA-Z_:][a-zA-Z0-9_:]*)(\{.*\})?\s+(\S+)(?:\s+-?\d+)?", line)
            if not match:
                fault("%s: not a sample line: %r" % (path, line))
                continue
            name, labels, value = match.group(1), match.group(2) or "", match.group(3)
            if name.startswith("qelsp_cim_"):
                continue  # the alert listener's own counts: cim mode has them alone
            if name.startswith(("qelsp_exporter_", "process_")):
                continue  # each exporter's build, collection time and process
            pairs = re.findall(r'([a-zA-Z_]\w*)="((?:[^"\\]|\\.)*)"', labels)
            kept = ",".join('%s="%s"' % pair for pair in pairs if pair[0] != "source")
            samples.append(name + ("{%s}" % kept if kept else "") + " " + value)
    return sorted(samples)


def check_metrics(cim_path, device_path):
    import difflib

    cim, device = series(cim_path), series(device_path)
    if not cim:
        fault("the cim-mode scrape holds no samples")
    if cim != device:
        for line in difflib.unified_diff(cim, device, "cim", "device", n=0, lineterm=""):
            if not line.startswith(("---", "+++", "@@")):
                fault(line)


def check_changes(page_path, sensor, states):
    with open(page_path, encoding="utf-8") as page:
        text = page.read()
    section = re.search(r'<section aria-labelledby="changes">(.*?)</section>', text, re.S)
    if not section:
        fault("the status page has no section of recent state changes")
        return
    rows = re.findall(r'<tr><th scope="row">([^<]*)</th>.*?<span class="state (\w+)">', section.group(1), re.S)
    badges = {"ok": "Ok", "crit": "Critical"}
    # The page lists the newest first.
    seen = [badges.get(style, style) for name, style in reversed(rows) if name.startswith(sensor)]
    if seen != states:
        fault("state changes of %s on the status page: %s; expected %s" % (sensor, seen, states))


# How a series names the failure: libcurl's code (28 timed out, 7 no connection) or its words.
FAILURE_WORDS = {"timeout": r'code="28"|time[d ]?out', "connect": r'code="7"|connect'}


def check_failure(path, what):
    samples = series(path)
    if not any(re.fullmatch(r'qelsp_up\{[^}]*\} 0', sample) for sample in samples):
        fault("no collector has qelsp_up 0: %s" % [s for s in samples if s.startswith("qelsp_up")])
    naming = [s for s in samples if re.search(FAILURE_WORDS[what], s.rpartition(" ")[0].partition("{")[2], re.I)]
    if not naming:
        fault("no series names the error (%s): %s" % (what, [s for s in samples if not s.startswith("qelsp_sensor")
                                                              and "threshold" not in s]))


def free_ports(count):
    # All bound at once, so that the system hands out distinct ports.
    sockets = [socket.socket(socket.AF_INET, socket.SOCK_STREAM) for _ in range(count)]
    for each in sockets:
        each.bind(("127.0.0.1", 0))
    for each in sockets:
        print(each.getsockname()[1])
        each.close()


class KeptBody:
    """A request's input whose body, read in one call, is also written to a file."""

    def __init__(self, stream, path):
        self.stream = stream
        self.path = path

    def read(self, size):
        body = self.stream.read(size)
        with open(self.path, "wb") as kept:
            kept.write(body)
        return body

    def __getattr__(self, name):
        return getattr(self.stream, name)


def capture(port, delivered, directory):
    # The test listener's file name has a hyphen, so it is run as a script, not imported.
    listener = types.SimpleNamespace(**runpy.run_path(
        os.path.join(os.path.dirname(os.path.abspath(__file__)), "cimxml-listener.py"), run_name="cimxml_listener"))
    numbers = itertools.count(1)

    class Keeping(listener.Listener):
        def do_POST(self):
            self.rfile = KeptBody(self.rfile, os.path.join(directory, "body-%d.xml" % next(numbers)))
            super().do_POST()

    sys.argv = [sys.argv[0], port, delivered]
    listener.Listener = Keeping
    listener.main()


def forge(body_path):
    with open(body_path, encoding="utf-8") as source:
        body = source.read()
    now = time.strftime("%Y%m%d%H%M%S.000000+000", time.gmtime())
    body, times = re.subn(r'(<PROPERTY NAME="IndicationTime"[^>]*>\s*<VALUE>)[^<]*', lambda m: m.group(1) + now, body)
    if times != 1:
        sys.exit("forge: %s has no IndicationTime" % body_path)
    body = re.sub(r'(<PROPERTY NAME="SequenceNumber"[^>]*>\s*<VALUE>)(\d+)',
                  lambda m: m.group(1) + str(int(m.group(2)) + 1), body)
    sys.stdout.write(body)


def post(url, body_path):
    if body_path == "-":
        body = sys.stdin.buffer.read()
    else:
        with open(body_path, "rb") as source:
            body = source.read()
    parts = urllib.parse.urlsplit(url)
    connection = http.client.HTTPConnection(parts.hostname, parts.port, timeout=10)
    headers = {"Content-Type": 'application/xml; charset="utf-8"', "CIMExport": "MethodRequest",
               "CIMExportMethod": "ExportIndication"}
    try:
        connection.request("POST", parts.path or "/", body, headers)
        status = connection.getresponse().status
    except (OSError, http.client.HTTPException) as error:
        print("refused: %s" % (str(error) or type(error).__name__))
        sys.exit(1)
    print(status)
    sys.exit(0 if status == 200 else 1)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "free-ports" and sys.argv[2].isdigit():
        free_ports(int(sys.argv[2]))
        return
    if len(sys.argv) == 5 and sys.argv[1] == "capture":
        capture(*sys.argv[2:])
    if len(sys.argv) == 3 and sys.argv[1] == "forge":
        forge(sys.argv[2])
        return
    if len(sys.argv) == 4 and sys.argv[1] == "post":
        post(sys.argv[2], sys.argv[3])
    if len(sys.argv) == 7 and sys.argv[1] == "instances":
        check_instances(*sys.argv[2:])
    elif len(sys.argv) >= 4 and sys.argv[1] == "alerts":
        check_alerts(sys.argv[2], sys.argv[3], sys.argv[4:])
    elif len(sys.argv) >= 4 and sys.argv[1] == "changes":
        check_changes(sys.argv[2], sys.argv[3], sys.argv[4:])
    elif len(sys.argv) == 4 and sys.argv[1] == "metrics":
        check_metrics(sys.argv[2], sys.argv[3])
    elif len(sys.argv) == 4 and sys.argv[1] == "failure" and sys.argv[3] in FAILURE_WORDS:
        check_failure(sys.argv[2], sys.argv[3])
    else:
        sys.exit(__doc__)
    for text in faults:
        print("  " + text)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
