"""The sample chassis served by the built `orvane serve` on a free loopback
port, for the tests that look at it with outside programs."""
import json
import os
import re
import shutil
import signal
import socket
import subprocess
import tempfile
import time
import urllib.error
import urllib.request


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def fetch(url, timeout=10):
    with urllib.request.urlopen(url, timeout=timeout) as reply:
        return reply.read().decode()


class ServedChassis:
    """Context manager: `orvane init` in a fresh store, damage() run on it
    when given, then `orvane serve` (with the extra arguments) until its
    first snapshot is complete. site, when given, is the site file's text
    the server reads (else it reads none)."""

    def __init__(self, tool, damage=None, args=(), site=None):
        self.tool = tool
        self.damage = damage
        self.args = list(args)
        self.site = site

    def __enter__(self):
        self.dir = tempfile.mkdtemp(prefix="orvane-served-")
        self.store = os.path.join(self.dir, "chassis")
        subprocess.run([self.tool, "init", "--store", self.store], check=True, capture_output=True, timeout=60)
        if self.damage:
            self.damage(self.store)
        # The server appends to a file description of its own: one shared
        # with our reads would share its offset, and a read's seek would
        # make the server write over the lines it had written.
        self.log_path = os.path.join(self.dir, "serve.log")
        self.log = open(self.log_path, "a")
        site = os.path.join(self.dir, "site.conf")
        with open(site, "w") as out:
            out.write(self.site or "")
        self.process = subprocess.Popen([self.tool, "serve", "--store", self.store, "--listen", "127.0.0.1:0"] + self.args,
                                        stderr=self.log, stdout=subprocess.DEVNULL,
                                        env=dict(os.environ, ORVANE_SITE_FILE=site))
        deadline = time.time() + 30
        while time.time() < deadline:
            found = re.search(r"http://127\.0\.0\.1:(\d+)/", self.log_text())
            if found:
                self.url = "http://127.0.0.1:%s" % found.group(1)
                try:
                    if self.api("/api/v1")["snapshot"]["complete"]:
                        return self
                except urllib.error.HTTPError as e:
                    if e.code != 503:  # 503: no snapshot taken yet
                        raise
            if self.process.poll() is not None:
                break
            time.sleep(0.05)
        log, exited = self.log_text(), self.process.poll()
        self.__exit__(None, None, None)
        raise RuntimeError("orvane serve did not start (%s); its log:\n%s"
                           % ("exit status %s" % exited if exited is not None else "still running", log))

    def api(self, path):
        return json.loads(fetch(self.url + path))

    def next_snapshot(self, timeout=30):
        """Waits for a snapshot taken after this call; its number."""
        now = self.api("/api/v1")["snapshot"]["number"]
        deadline = time.time() + timeout
        while time.time() < deadline:
            number = self.api("/api/v1")["snapshot"]["number"]
            if number > now + 1:  # one begun after the call has ended
                return number
            time.sleep(0.1)
        raise RuntimeError("orvane serve took no new snapshot")

    def log_text(self):
        with open(self.log_path) as log:
            return log.read()

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        shutil.rmtree(self.dir, ignore_errors=True)
        return False


GONE_IMAGE = "k09-01-00_ex1-io1.eeprom"  # the FRU 9:1:0


def take_one_fru_away(chassis, image=GONE_IMAGE):
    """Moves a FRU's image out of a served store, and waits until the server
    has read the store without it."""
    os.rename(os.path.join(chassis.store, image), os.path.join(chassis.dir, image))
    chassis.next_snapshot()


def damage_one_fru(store, image="k08-02-00_ex2-sb2.eeprom"):
    """Three bytes in the middle of one FRU's image, as a failing EEPROM would."""
    path = os.path.join(store, image)
    with open(path, "r+b") as out:
        out.seek(os.path.getsize(path) // 2)
        out.write(b"\xa5\x5a\xa5")
