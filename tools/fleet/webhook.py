"""Alertmanager's webhook notifications, received on a loopback port inside the process that
watches them: the fleet's, the estate's and their tests' pager. Standard library only."""

import http.server
import json
import threading
import time
from dataclasses import dataclass
from typing import Optional


@dataclass
class Notification:
    received: float  # time.time() on arrival
    receiver: str    # the path Alertmanager posted to, e.g. /pager or /alerts
    body: dict       # as Alertmanager's webhook sent it


class WebhookReceiver:
    """Every notification, in arrival order, on 127.0.0.1:`port` (0: one the kernel has free)."""

    MAX_BODY = 1 << 20

    def __init__(self, port: int = 0):
        self._lock = threading.Lock()  # guards _notifications: the server's threads add, readers copy
        self._notifications = []
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", port), self._handler())
        self.base = f"http://127.0.0.1:{self._server.server_address[1]}"
        threading.Thread(target=self._server.serve_forever, daemon=True).start()

    def _handler(self):
        receiver = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_POST(self):
                length = self.headers.get("Content-Length", "")
                length = int(length) if length.isdigit() else 0
                if not 0 < length <= WebhookReceiver.MAX_BODY:
                    self.send_error(413 if length else 411)
                    return
                try:
                    body = json.loads(self.rfile.read(length))
                except ValueError:
                    self.send_error(400)
                    return
                receiver._add(Notification(time.time(), self.path, body))
                self.send_response(200)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *args):
                pass
        return Handler

    def _add(self, notification: Notification):
        with self._lock:
            self._notifications.append(notification)

    def notifications(self) -> list:
        with self._lock:
            return list(self._notifications)

    def alerts(self, status: str, **labels) -> list:
        """(notification, alert) of each alert with this status and these labels, in order."""
        return [(n, a) for n in self.notifications() for a in n.body.get("alerts", [])
                if a.get("status") == status and all(a.get("labels", {}).get(k) == v for k, v in labels.items())]

    def find(self, status: str, **labels) -> Optional[tuple]:
        """The first (notification, alert) with this status and these labels."""
        found = self.alerts(status, **labels)
        return found[0] if found else None

    def close(self):
        self._server.shutdown()
        self._server.server_close()
