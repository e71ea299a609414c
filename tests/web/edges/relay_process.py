"""The relay as a child process on loopback, with both its ports read back."""

import os
import queue
import signal
import subprocess
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO_ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
DEFAULT_RELAY = os.path.join(REPO_ROOT, "build", "server", "natterbox-relay")
# Long enough for a relay under a sanitizer on a machine busy with other
# tests; a wait that ends early never costs this much.
TIMEOUT = 20.0


class RelayProcess:
    """natterbox-relay on 127.0.0.1 with a free chat port and a free web port.

    Standard error is read by a thread of its own: the port lines come first,
    and whatever the relay reports later is kept for a failing test's message.
    """

    def __init__(self, extra_args=()):
        path = os.environ.get("NB_RELAY") or DEFAULT_RELAY
        if not os.path.isabs(path):
            path = os.path.join(REPO_ROOT, path)
        self._process = subprocess.Popen(
            [path, "--port", "0", "--no-announce", "--web", "0", "--bind", "127.0.0.1", *extra_args],
            stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
        )
        self._lines = queue.Queue()
        self.stderr = []
        self._reader = threading.Thread(target=self._read_stderr, daemon=True)
        self._reader.start()
        try:
            self.chat_port = self._port_from("Listening on port ")
            self.web_port = self._port_from("Web page on port ")
        except BaseException:
            self.stop()
            raise

    def _read_stderr(self):
        for raw in self._process.stderr:
            line = raw.decode("utf-8", "replace").rstrip("\n")
            self.stderr.append(line)
            self._lines.put(line)
        self._lines.put(None)

    def _port_from(self, prefix):
        deadline = time.monotonic() + TIMEOUT
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"the relay did not say '{prefix}N': {self.stderr}")
            try:
                line = self._lines.get(timeout=left)
            except queue.Empty:
                continue
            if line is None:
                raise AssertionError(f"the relay ended before '{prefix}N': {self.stderr}")
            if line.startswith(prefix):
                return int(line[len(prefix):])

    def stop(self):
        """Stops the relay as a service manager would; it must end by itself, with 0."""
        if self._process.poll() is None:
            self._process.send_signal(signal.SIGTERM)
        try:
            code = self._process.wait(timeout=TIMEOUT)
        except subprocess.TimeoutExpired:
            self._process.kill()
            self._process.wait()
            raise AssertionError(f"the relay did not stop on SIGTERM: {self.stderr}")
        finally:
            self._reader.join(timeout=TIMEOUT)
            self._process.stderr.close()
        if code != 0:
            raise AssertionError(f"the relay ended with {code}: {self.stderr}")
