#!/usr/bin/env python3
"""Tests of the real native window under a virtual display.

Each test starts its own `moraven` with HOME in a temporary folder, on an
Xvfb display and a private session bus that this file starts and stops.
Screenshots go to $MORAVEN_TEST_OUTPUT.
"""

import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.error
import urllib.request
import zipfile

PROGRAM = os.environ.get("MORAVEN_PROGRAM", "")
OUTPUT = os.environ.get("MORAVEN_TEST_OUTPUT", tempfile.gettempdir())
NEEDED = ["Xvfb", "dbus-daemon", "import", "identify", "WebKitWebDriver"]


def missing_programs():
    return [name for name in NEEDED if shutil.which(name) is None]


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def wait_until(check, timeout, step=0.25):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(step)
    return check()


def stop(process, grace=10):
    if process is None or process.poll() is not None:
        return
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        return
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        os.killpg(process.pid, signal.SIGKILL)
        process.wait()


class SessionBus:
    """A private session bus: one per test, so no earlier window answers for the program's name."""

    def __init__(self):
        self.process = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1"],
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                        start_new_session=True)
        self.address = self.process.stdout.readline().strip()
        self.process.stdout.close()

    def close(self):
        stop(self.process)


class Desktop:
    """An Xvfb display in a process group of its own."""

    def __init__(self):
        read_end, write_end = os.pipe()
        self.x = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1400x900x24", "-nolisten", "tcp"],
            pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
        os.close(write_end)
        with os.fdopen(read_end) as reader:
            self.display = ":" + reader.readline().strip()

    def close(self):
        stop(self.x)


class WindowTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = missing_programs()
        if missing:
            raise unittest.SkipTest("needed programs are missing: " + ", ".join(missing))
        if not PROGRAM or not os.path.exists(PROGRAM):
            raise unittest.SkipTest("the program was not built: " + PROGRAM)
        cls.desktop = Desktop()

    @classmethod
    def tearDownClass(cls):
        cls.desktop.close()

    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="moraven-window-")
        self.processes = []
        self.bus = SessionBus()
        self.env = {key: value for key, value in os.environ.items() if not key.startswith("XDG_")}
        self.env.update({
            "HOME": self.home,
            "DISPLAY": self.desktop.display,
            "DBUS_SESSION_BUS_ADDRESS": self.bus.address,
            "XDG_RUNTIME_DIR": os.path.join(self.home, "runtime"),
            "GTK_USE_PORTAL": "0",
            "NO_AT_BRIDGE": "1",
            "GIO_USE_VFS": "local",
            "ASAN_OPTIONS": "detect_leaks=0",
            "LANG": "C.UTF-8",
        })
        os.makedirs(self.env["XDG_RUNTIME_DIR"], mode=0o700)
        # The page checks for updates at start; the check stays on this machine.
        config = os.path.join(self.home, ".config", "moraven")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "update-feed.json"), "w", encoding="utf-8") as feed:
            json.dump({"feed": "http://127.0.0.1:9/latest.json"}, feed)

    def tearDown(self):
        if getattr(self, "session", None):
            try:
                self.webdriver("DELETE", self.session)
            except OSError:
                pass
        for process in reversed(self.processes):
            stop(process)
        self.bus.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def start(self, arguments, **options):
        with open(os.path.join(OUTPUT, os.path.basename(arguments[0]) + ".log"), "ab") as log:
            process = subprocess.Popen(arguments, env=self.env, stdout=log, stderr=subprocess.STDOUT,
                                       start_new_session=True, **options)
        self.processes.append(process)
        return process

    def screenshot(self, name):
        path = os.path.join(OUTPUT, name)
        subprocess.run(["import", "-display", self.desktop.display, "-window", "root", path], check=True,
                       env=self.env, timeout=30)
        colours = subprocess.run(["identify", "-format", "%k", path], check=True, capture_output=True, text=True,
                                 timeout=30).stdout
        return path, int(colours.strip() or "0")

    # --- WebDriver

    def driver_session(self, *arguments):
        port = free_port()
        self.start(["WebKitWebDriver", f"--port={port}"])
        self.driver = f"http://127.0.0.1:{port}"
        self.assertTrue(wait_until(lambda: self.port_open(port), 15), "WebKitWebDriver did not start")
        # A script that waits while a dialog is found and typed into may take longer than the
        # default 30 s on a loaded machine; the driver still answers before our own 90 s.
        answer = self.webdriver("POST", "/session", {"capabilities": {"alwaysMatch": {
            "timeouts": {"script": 80000},
            "webkitgtk:browserOptions": {"binary": PROGRAM, "args": ["--automation", *arguments]}}}})
        self.assertIn("sessionId", answer, answer)
        self.session = "/session/" + answer["sessionId"]
        self.assertTrue(wait_until(lambda: self.script("return document.readyState") == "complete", 30))

    @staticmethod
    def port_open(port):
        try:
            socket.create_connection(("127.0.0.1", port), 0.5).close()
            return True
        except OSError:
            return False

    def webdriver(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.driver + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=90) as response:
                return json.loads(response.read() or b"null").get("value")
        except urllib.error.HTTPError as error:
            return json.loads(error.read() or b"null").get("value")

    def script(self, source, *arguments):
        return self.webdriver("POST", self.session + "/execute/sync", {"script": source, "args": list(arguments)})

    def call(self, command, body="{}"):
        """Calls a command from inside the page; answers [status, body text]."""
        return self.webdriver("POST", self.session + "/execute/async", {"script": """
            const [command, body, done] = arguments;
            fetch("ipc://localhost/" + encodeURIComponent(command),
                  {method: "POST", headers: {"Content-Type": "application/json"}, body})
              .then((r) => r.text().then((t) => done([r.status, t])), (e) => done([0, String(e)]));""",
            "args": [command, body]})

    # --- The tests

    def test_the_window_opens_and_shows_the_application_shell(self):
        # With a language chosen the first start goes past the language step to the shell.
        config = os.path.join(self.home, ".config", "moraven")
        os.makedirs(config, exist_ok=True)
        with open(os.path.join(config, "language.json"), "w") as language:
            language.write('{"language":"de"}')
        program = self.start([PROGRAM])
        shot = wait_until(lambda: (lambda s: s if s[1] > 50 else None)(self.screenshot("window.png")), 45, 1)
        # The interface settles once its first commands have answered.
        time.sleep(5)
        path, colours = self.screenshot("window.png")
        self.assertGreater(colours, 50, f"the screenshot {path} looks blank ({colours} colours)")
        # The end of the session ends the program normally: the session marker goes.
        marker = os.path.join(self.home, ".config", "moraven", "diagnostics", "session.json")
        self.assertTrue(wait_until(lambda: os.path.exists(marker), 20), marker)
        program.send_signal(signal.SIGTERM)
        self.assertEqual(program.wait(30), 0)
        self.assertFalse(os.path.exists(marker))

    def test_a_second_start_hands_its_file_to_the_first(self):
        self.driver_session()
        self.script("window.__deliveries = [];"
                    "window.addEventListener('moraven:delivery', (e) => window.__deliveries.push(e.detail));")
        folder = os.path.join(self.home, "Downloads")
        os.makedirs(folder)
        with open(os.path.join(folder, "Rechnung.PDF"), "wb") as pdf:
            pdf.write(b"%PDF-1.4\n%%EOF\n")
        second = self.start([PROGRAM, "--minimized", "Rechnung.PDF", "fehlt.pdf"], cwd=folder)
        self.assertEqual(second.wait(30), 0)
        seen = wait_until(lambda: self.script("return window.__deliveries"), 15)
        self.assertIn({"event": "incoming-files", "payload": None}, seen)
        status, body = self.call("take_incoming_paths")
        self.assertEqual(status, 200, body)
        self.assertEqual(json.loads(body), [os.path.join(folder, "Rechnung.PDF")])
        self.assertEqual(self.call("take_incoming_paths"), [200, "[]"])
        # An address of the program's scheme reaches the page as a deep link.
        link = "moraven://oauth/callback?state=abc"
        self.assertEqual(self.start([PROGRAM, link]).wait(30), 0)
        expected = {"event": "deep-link://new-url", "payload": [link]}
        seen = wait_until(lambda: (lambda d: d if expected in d else None)(self.script("return window.__deliveries")),
                          15)
        self.assertIn(expected, seen or [])

    def test_a_file_picked_in_the_open_dialog_becomes_readable_for_the_page(self):
        if shutil.which("xdotool") is None:
            self.skipTest("xdotool is missing")
        self.driver_session()
        receipt = os.path.join(self.home, "Beleg.pdf")
        with open(receipt, "wb") as pdf:
            pdf.write(b"%PDF-1.4\n")
        # Not picked yet: the page may not read it.
        self.assertEqual(self.call("read_granted_file", json.dumps({"path": receipt, "maxBytes": 100}))[0], 400)
        answer = {}
        options = json.dumps({"options": {"title": "Beleg waehlen", "multiple": False}})
        opener = threading.Thread(target=lambda: answer.setdefault("value", self.call("plugin:dialog|open", options)))
        opener.start()
        search = ["xdotool", "search", "--onlyvisible", "--name", "Beleg waehlen"]
        dialog = wait_until(lambda: subprocess.run(search, env=self.env, capture_output=True, text=True).stdout.split(),
                            20)
        self.assertTrue(dialog, "the file dialog did not open")
        for step in (["windowfocus", "--sync", dialog[0]], ["key", "--window", dialog[0], "ctrl+l"],
                     ["type", "--delay", "20", receipt], ["key", "Return"]):
            subprocess.run(["xdotool", *step], env=self.env, check=True, timeout=20)
            time.sleep(0.3)
        opener.join(30)
        self.assertEqual(answer.get("value"), [200, json.dumps(receipt)])
        # The file comes as its bytes, not as JSON.
        read = self.webdriver("POST", self.session + "/execute/async", {"script": """
            const [body, done] = arguments;
            fetch("ipc://localhost/read_granted_file",
                  {method: "POST", headers: {"Content-Type": "application/json"}, body})
              .then((r) => r.arrayBuffer().then((b) => done([r.status, r.headers.get("content-type"),
                                                              Array.from(new Uint8Array(b))])),
                    (e) => done([0, String(e)]));""",
            "args": [json.dumps({"path": receipt, "maxBytes": 100})]})
        self.assertEqual(read, [200, "application/octet-stream", list(b"%PDF-1.4\n")])

    def visible_windows(self):
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--classname", "."], env=self.env,
                               capture_output=True, text=True, timeout=20).stdout.split()
        return set(found)

    def answer_save_dialog(self, before, *keys):
        """Waits for the save dialog (the window that was not there before) and types into it."""
        dialog = wait_until(lambda: sorted(self.visible_windows() - before), 20)
        self.assertTrue(dialog, "the save dialog did not open")
        for step in (["windowfocus", "--sync", dialog[0]], *keys):
            subprocess.run(["xdotool", *step], env=self.env, check=True, timeout=20)
            time.sleep(0.3)

    def test_a_backup_is_saved_where_the_user_chose_in_the_save_dialog(self):
        if shutil.which("xdotool") is None:
            self.skipTest("xdotool is missing")
        self.driver_session()
        before = self.visible_windows()
        args = json.dumps({"fileName": "moraven-sicherung-2026-01-02.zip"})

        # Closing the dialog without a choice answers null.
        answer = {}
        asking = threading.Thread(target=lambda: answer.setdefault("value", self.call("export_backup", args)))
        asking.start()
        self.answer_save_dialog(before, ["key", "Escape"])
        asking.join(60)
        self.assertEqual(answer.get("value"), [200, "null"])

        target = os.path.join(self.home, "Ablage", "meine-sicherung.zip")
        os.makedirs(os.path.dirname(target))
        answer = {}
        asking = threading.Thread(target=lambda: answer.setdefault("value", self.call("export_backup", args)))
        asking.start()
        self.answer_save_dialog(before, ["key", "ctrl+a"], ["type", "--delay", "20", target], ["key", "Return"])
        asking.join(60)
        self.assertFalse(asking.is_alive(), "the backup did not answer")
        self.assertEqual(answer.get("value"), [200, json.dumps(target)])
        with zipfile.ZipFile(target) as archive:
            names = archive.namelist()
        self.assertEqual(names[:2], ["moraven.sqlite3", "manifest.json"])

    def test_the_native_window_keeps_the_page_to_its_own_commands_and_addresses(self):
        self.driver_session("moraven://capture")
        self.assertEqual(self.call("plugin:deep-link|get_current"), [200, '["moraven://capture"]'])
        self.assertEqual(self.webdriver("GET", self.session + "/url"), "app://localhost/index.html")
        self.assertEqual(self.webdriver("GET", self.session + "/title"), "Moraven")
        rect = self.webdriver("GET", self.session + "/window/rect")
        self.assertEqual((rect["width"], rect["height"]), (1240, 820), rect)
        # Plug-in commands outside the grant are refused before anything runs.
        for refused in ["plugin:dialog|save", "plugin:fs|read_file", "plugin:window|set_title",
                        "plugin:webview|create_webview"]:
            status, body = self.call(refused)
            self.assertEqual(status, 400, refused)
            self.assertIn("not allowed", body)
        self.assertEqual(self.call("plugin:app|version"), [200, '"2.0.0"'])
        self.assertEqual(self.call("plugin:path|basename", '{"path":"/a/b/Beleg.pdf"}'), [200, '"Beleg.pdf"'])
        status, body = self.call("plugin:opener|open_url", '{"url":"ftp://example.com/"}')
        self.assertEqual(status, 400)
        # The file-system commands see the workspace, never its database or backups.
        workspace = os.path.join(self.home, "Documents", "Moraven")
        os.makedirs(os.path.join(workspace, "Sicherungen", "2024"))
        status, body = self.call("plugin:fs|read_dir", json.dumps({"path": workspace}))
        self.assertEqual(status, 200, body)
        names = [entry["name"] for entry in json.loads(body)]
        self.assertIn("Belege", names)
        self.assertNotIn("moraven.sqlite3", names)
        self.assertNotIn("Sicherungen", names)
        for path in [self.home, os.path.join(workspace, "Sicherungen", "2024"), os.path.join(workspace, "..")]:
            self.assertEqual(self.call("plugin:fs|read_dir", json.dumps({"path": path}))[0], 400, path)
        wal = os.path.join(workspace, "moraven.sqlite3-wal")
        self.assertEqual(self.call("plugin:fs|watch", json.dumps({"paths": [wal]}))[0], 400)
        status, body = self.call("plugin:opener|reveal_item_in_dir", json.dumps({"paths": ["/etc/passwd"]}))
        self.assertEqual(status, 400, body)
        status, body = self.call("no_such_command")
        self.assertEqual([status, body], [400, '"Command no_such_command not found"'])
        # Leaving the interface is refused; the page stays.
        for address in ["http://example.com/", "data:text/html,<p>x</p>", "about:blank"]:
            self.script("window.location.href = arguments[0]", address)
            time.sleep(1)
            self.assertEqual(self.webdriver("GET", self.session + "/url"), "app://localhost/index.html", address)
        # The embedded files come with their types, the page with its policy.
        served = self.webdriver("POST", self.session + "/execute/async", {"script": """
            const done = arguments[0];
            const sheet = document.querySelector("link[rel=stylesheet]");
            Promise.all([fetch("app://localhost/no/such/page"), fetch(sheet.href)]).then(([page, style]) => done([
              page.headers.get("content-type"), page.headers.get("content-security-policy"),
              style.headers.get("content-type"), style.headers.get("content-security-policy")]),
              (e) => done(String(e)));""", "args": []})
        self.assertEqual(served[0], "text/html")
        self.assertTrue(served[1].startswith("default-src 'self'; script-src 'self' 'wasm-unsafe-eval' 'sha256-"))
        self.assertEqual(served[2:], ["text/css", None])
        # Inline script does not run under the security policy.
        self.script("const s = document.createElement('script'); s.textContent = 'window.__inline = 1';"
                    "document.head.appendChild(s);")
        self.assertIsNone(self.script("return window.__inline ?? null"))


if __name__ == "__main__":
    os.makedirs(OUTPUT, exist_ok=True)
    unittest.main(verbosity=2)
