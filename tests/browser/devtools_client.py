"""A DevTools client for looking at the program's own pages from outside, over the debugging port
a test asks the browser for (harness.FixtureWebApp.browser_arguments(debugging_port=True)). The
standard library only: one WebSocket connection to one page target, text frames, commands one at a
time; events are skipped."""

import base64
import json
import os
import socket
import struct
import time
import urllib.parse
import urllib.request


class DevToolsClient:
    def __init__(self, websocket_address, timeout=20):
        parts = urllib.parse.urlsplit(websocket_address)
        self.socket = socket.create_connection((parts.hostname, parts.port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        self.socket.sendall((f"GET {parts.path} HTTP/1.1\r\nHost: {parts.hostname}:{parts.port}\r\n"
                             "Upgrade: websocket\r\nConnection: Upgrade\r\n"
                             f"Sec-WebSocket-Key: {key}\r\nSec-WebSocket-Version: 13\r\n\r\n").encode())
        self.pending = b""
        while b"\r\n\r\n" not in self.pending:
            self.pending += self._receive()
        head, _, self.pending = self.pending.partition(b"\r\n\r\n")
        if b" 101 " not in head.split(b"\r\n")[0]:
            raise ConnectionError(f"the browser refused the connection: {head.decode(errors='replace')}")
        self.last_id = 0

    def _receive(self):
        chunk = self.socket.recv(65536)
        if not chunk:
            raise ConnectionError("the browser closed the connection")
        return chunk

    def _read(self, count):
        while len(self.pending) < count:
            self.pending += self._receive()
        data, self.pending = self.pending[:count], self.pending[count:]
        return data

    def _message(self):
        """The next whole text message (fragments joined; other frames skipped)."""
        text = b""
        while True:
            first, second = self._read(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._read(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._read(8))[0]
            data = self._read(length)
            if first & 0x0F in (0x1, 0x0):
                text += data
                if first & 0x80:
                    return json.loads(text)

    def call(self, method, **params):
        self.last_id += 1
        data = json.dumps({"id": self.last_id, "method": method, "params": params}).encode()
        mask = os.urandom(4)
        if len(data) < 126:
            header = struct.pack(">BB", 0x81, 0x80 | len(data))
        elif len(data) < 65536:
            header = struct.pack(">BBH", 0x81, 0x80 | 126, len(data))
        else:
            header = struct.pack(">BBQ", 0x81, 0x80 | 127, len(data))
        self.socket.sendall(header + mask + bytes(byte ^ mask[i % 4] for i, byte in enumerate(data)))
        while True:
            message = self._message()
            if message.get("id") == self.last_id:
                if "error" in message:
                    raise RuntimeError(f"{method}: {message['error']}")
                return message["result"]

    def evaluate(self, expression):
        """The value of `expression` in the page (awaited when it is a promise)."""
        result = self.call("Runtime.evaluate", expression=expression, returnByValue=True, awaitPromise=True)
        if "exceptionDetails" in result:
            raise RuntimeError(f"{expression}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def close(self):
        self.socket.close()


def page_targets(user_data_folder, timeout=30):
    """The page targets of the browser that uses `user_data_folder`, once its port is open."""
    port_file = os.path.join(user_data_folder, "DevToolsActivePort")
    deadline = time.time() + timeout
    while time.time() < deadline:
        try:
            with open(port_file) as file:
                port = file.read().split()[0]
            with urllib.request.urlopen(f"http://127.0.0.1:{port}/json/list", timeout=5) as answer:
                return [target for target in json.load(answer) if target["type"] == "page"]
        except (OSError, IndexError, ValueError):
            time.sleep(0.1)
    raise AssertionError(f"the browser of {user_data_folder} opened no debugging port within {timeout} s")
