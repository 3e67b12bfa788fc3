#!/usr/bin/env python3
"""Serves recorded answers of a real qelsp-exporter for many terminals from one process, each on
its own loopback address and port, where the machine cannot hold a real exporter per terminal.

The plan (a JSON file, argument 1) names the recorded answers and the terminals:
  {"answers": {"healthy": FILE, "fan-stopped": FILE},
   "terminals": [{"address": "127.0.3.7", "port": 40123, "stop_file": FILE or null}, ...]}
A terminal serves the healthy answer until its stop file exists, the fan-stopped answer from the
first scrape after (the emulator's start file, as the benchmark creates it for a real terminal).
Only GET /metrics is answered (404 otherwise, and the connection closed); a request head past
8 KiB closes the connection. Standard library only.
"""

import asyncio
import json
import os
import sys
from pathlib import Path

MAX_HEAD = 8192
READ_TIMEOUT = 30.0  # an idle keep-alive connection is closed after this


def reply(status: str, body: bytes, keep: bool) -> bytes:
    head = (f"HTTP/1.1 {status}\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"
            f"Content-Length: {len(body)}\r\nConnection: {'keep-alive' if keep else 'close'}\r\n\r\n")
    return head.encode() + body


class Terminal:
    def __init__(self, answers: dict, stop_file):
        self.answers, self.stop_file = answers, stop_file

    def answer(self) -> bytes:
        stopped = self.stop_file is not None and os.path.exists(self.stop_file)
        return self.answers["fan-stopped" if stopped else "healthy"]

    async def serve(self, reader: asyncio.StreamReader, writer: asyncio.StreamWriter):
        try:
            while True:
                head = await asyncio.wait_for(reader.readuntil(b"\r\n\r\n"), READ_TIMEOUT)
                request = head.split(b"\r\n", 1)[0].split()
                keep = b"connection: close" not in head.lower()
                if len(request) == 3 and request[0] == b"GET" and request[1].split(b"?")[0] == b"/metrics":
                    writer.write(reply("200 OK", self.answer(), keep))
                else:
                    writer.write(reply("404 Not Found", b"not found\n", False))
                    keep = False
                await writer.drain()
                if not keep:
                    break
        except (asyncio.IncompleteReadError, asyncio.LimitOverrunError, asyncio.TimeoutError,
                ConnectionError):
            pass
        finally:
            writer.close()


async def main(plan_path: str):
    plan = json.loads(Path(plan_path).read_text())
    answers = {name: Path(path).read_bytes() for name, path in plan["answers"].items()}
    servers = []
    for entry in plan["terminals"]:
        terminal = Terminal(answers, entry.get("stop_file"))
        servers.append(await asyncio.start_server(terminal.serve, entry["address"], entry["port"],
                                                  limit=MAX_HEAD, backlog=64))
    print(f"replaying {len(servers)} terminals", flush=True)
    await asyncio.gather(*(server.serve_forever() for server in servers))


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: replayer.py PLAN.json")
    try:
        asyncio.run(main(sys.argv[1]))
    except KeyboardInterrupt:
        pass
