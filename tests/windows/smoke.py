#!/usr/bin/env python3
"""The Windows programs under wine, headless, in the network namespace that tests/api/netns.sh
makes: first the platform layer's own checks (tests/windows/platform_check.exe), then
orvane.exe answers --version and --help, then it serves, starts menulet.exe, whose icon opens its
menu on a left click and whose tooltip carries the live text of the entry in the panel
(tests/windows/tray_probe.exe clicks it and stands in for the notification area), a menu with a
submenu opens it and carries out its line, and the tray process lives and dies as it should. It prints the CPU time and the context switches of an idle
orvane.exe over 20 s (see BENCHMARKS.md).

    tests/api/netns.sh python3 tests/windows/smoke.py build/windows [build/windows/orvane-<version>-x64.msi]

Given the installer, the checks run on the programs it installs for the user (msiexec /i /qn) over
the same programs packed as an older version. At the end, while they run, the same programs packed
as a newer version replace them, and then, while those run, it uninstalls them (msiexec /x /qn): the
running programs ended first each time; programs, Start-menu shortcut and start at log-in gone, the
settings folder kept.

A server of "another user" holds port 28100, so orvane.exe must notice the address in use and
serve on 28101. Wine runs with its null display driver and a fresh prefix of its own; its web
browser is a script that writes down what it was asked to open.
"""

import json
import ntpath
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.parse
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

WINE = shutil.which("wine64") or "/usr/lib/wine/wine64"
WINESERVER = shutil.which("wineserver") or "/usr/lib/wine/wineserver"
TAKEN_PORT = 28100
PORT = 28101
HOST_ID = 5
IDLE_SECONDS = 20
# Asked to end, orvane.exe ends its tray processes first; left alone they would run until
# their next liveness check, 10 s. Wine's own programs take a moment to deliver the request.
END_SECONDS = 3
FEED = b'{"v": "21"}'
# A tray process run against the other server shows this menu: a submenu holding one address.
NESTED_ADDRESS = "http://example.org/nested"
# A plugin in the plugin folder that runs when its menu opens; its first line holds a submenu.
PLUGIN_ADDRESS = "http://example.org/plugin"
PLUGIN_FILE = "forecast.1h+.cmd"
# One red pixel: as the tray's icon beside the title, and decoded into a menu line's bitmap.
PIXEL = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=="
PLUGIN_SCRIPT = f"""@echo off
echo Forecast ^| image={PIXEL}
echo ---
echo Today
echo --Sunny ^| href={PLUGIN_ADDRESS}
echo Quiet ^| disabled=true
echo Red ^| image={PIXEL} checked=true
"""
NESTED_DESCRIPTION = json.dumps({
    "icon": {"IsDefault": False, "Defaultname": "", "B64": ""}, "name": "Nested", "tooltip": "Nested",
    "show_name": False, "id": HOST_ID, "has_new_version": False, "hid": "nest",
    "tentries": [{"name": "More", "dtype": "submenu", "tooltip": "", "id": 11, "data": {"entries": [
        {"name": "Deep", "dtype": "openurl", "tooltip": "", "id": 12, "data": {"location": NESTED_ADDRESS}}]}}],
}).encode()
# Where the installer puts the programs and the shortcut, under the user's profile folder.
INSTALLED = ("AppData", "Local", "Programs", "Orvane")
PROGRAMS = ("orvane.exe", "menulet.exe")
SHIPPED = ["licenses.json", "menulet.exe", "orvane.exe", "runtime-licenses.txt"]
SHORTCUT = ("AppData", "Roaming", "Microsoft", "Windows", "Start Menu", "Programs", "Orvane.lnk")
SETTINGS = ("AppData", "Roaming", "Drelling", "Orvane")
UNINSTALL_KEY = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"
RUN_KEY = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
# The installer under test replaces one of this version, and is replaced by one of the newer,
# both packed by the same script.
OLDER_VERSION = "0.0.0"
NEWER_VERSION = "99.0.0"
PACKAGE_SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "package-windows.sh")


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def eventually(what, probe, seconds):
    """The first truthy value of probe() within the time, or a failure naming what was awaited."""
    end = time.monotonic() + seconds
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure(f"waited {seconds} s for {what}")
        time.sleep(0.2)


# As the page sends them: the server takes a change only with this sign of its own page.
PAGE_SIGN = {"X-Requested-With": "XMLHttpRequest"}


def get(path, port=PORT):
    """Status and body of a GET to the server, or (0, error text) when it cannot be reached."""
    try:
        request = urllib.request.Request(f"http://127.0.0.1:{port}{path}", headers=PAGE_SIGN)
        with urllib.request.urlopen(request, timeout=5) as answer:
            return answer.status, answer.read().decode()
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode()
    except OSError as e:
        return 0, str(e)


def body_if_ok(path):
    status, body = get(path)
    return body if status == 200 else None


def host(host_id):
    status, body = get(f"/tray/{host_id}")
    return json.loads(body) if status == 200 else {}


def post_form(path, fields):
    data = urllib.parse.urlencode(fields).encode()
    request = urllib.request.Request(f"http://127.0.0.1:{PORT}{path}", data=data, headers=PAGE_SIGN)
    with urllib.request.urlopen(request, timeout=5) as answer:
        return answer.status, answer.read().decode()


def processes(marker):
    """Unix pids whose command line holds the marker, a Windows path: wine shows a program that it
    started so, and one started from Linux with its Linux path."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                line = f.read().replace(b"\0", b" ").decode(errors="replace")
        except OSError:
            continue
        if marker in line or marker.replace("\\", "/") in line:
            found.append(int(entry))
    return found


def cpu_and_wakeups(pid):
    """CPU seconds (user + system) and context switches of every thread of a process so far."""
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime
    switches = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/status") as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        switches += int(line.split()[1])
        except OSError:
            pass  # a thread that just ended
    return ticks / os.sysconf("SC_CLK_TCK"), switches


def measure_idle(pid, seconds):
    cpu0, switches0 = cpu_and_wakeups(pid)
    time.sleep(seconds)
    cpu1, switches1 = cpu_and_wakeups(pid)
    return cpu1 - cpu0, switches1 - switches0


class OtherUsersServer(BaseHTTPRequestHandler):
    """Another user's server on 28100; it also serves the feed of the entry shown in the panel, and
    a tray process of its own the menu with a submenu, keeping it alive while tray_alive holds."""

    tray_alive = True

    counted = 0

    def do_GET(self):
        if self.path == "/feed":
            body = FEED
        elif self.path == "/count":
            OtherUsersServer.counted += 1
            body = json.dumps({"v": OtherUsersServer.counted}).encode()
        elif self.path == f"/tray/{HOST_ID}":
            body = NESTED_DESCRIPTION
        elif self.path.startswith("/tray/key/"):
            body = b"true" if OtherUsersServer.tray_alive else b"false"
        else:
            body = b"someone-else"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def log_message(self, *args):
        pass


class Wine:
    """A fresh prefix, set up for a machine without a display."""

    def __init__(self, work):
        self.env = dict(os.environ)
        for name in ("DISPLAY", "WAYLAND_DISPLAY"):
            self.env.pop(name, None)
        self.env.update(WINEPREFIX=os.path.join(work, "prefix"), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=")  # no .NET or HTML engine installers
        self.opened = os.path.join(work, "opened.txt")
        browser = os.path.join(work, "browser.sh")
        with open(browser, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.opened}"\n')
        os.chmod(browser, 0o755)
        settings = os.path.join(work, "headless.reg")
        with open(settings, "w") as f:
            f.write("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Wine\\Drivers]\n\"Graphics\"=\"null\"\n\n"
                    f"[HKEY_CURRENT_USER\\Software\\Wine\\WineBrowser]\n\"Browsers\"=\"{browser}\"\n")
        started = time.monotonic()
        self.run("wineboot", "--init")
        self.run("reg", "import", settings)
        # The desktop process that wineboot started has no graphics driver; windows created
        # under it fail, so the programs under test start with a fresh one.
        self.stop()
        print(f"wine prefix ready in {time.monotonic() - started:.1f} s", flush=True)

    def run(self, *args):
        subprocess.run([WINE, *args], env=self.env, check=True, timeout=180,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def check(self, program, *args):
        """Runs a console program to its end; its output goes to ours."""
        return subprocess.run([WINE, program, *args], env=self.env, timeout=300).returncode

    def output(self, program, *args):
        """What a program writes to a pipe, with Windows line ends, and its exit code."""
        done = subprocess.run([WINE, program, *args], env=self.env, timeout=120, capture_output=True)
        return done.stdout.decode().replace("\r\n", "\n"), done.returncode

    def start(self, program, log):
        return subprocess.Popen([WINE, program], env=self.env, stdout=log, stderr=subprocess.STDOUT)

    def ask(self, *args):
        """Runs one of wine's own programs, such as taskkill, and returns when it has ended."""
        subprocess.run([WINE, *args], env=self.env, timeout=60, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def user(self):
        """The user's profile folder name, as wine chose it: inside the test's user namespace the
        uid names root, which is not the name wine goes by."""
        users = os.path.join(self.env["WINEPREFIX"], "drive_c", "users")
        names = [name for name in os.listdir(users) if name != "Public"]
        check(len(names) == 1, f"profile folders in the prefix: {names}")
        return names[0]

    def profile(self, user, *parts):
        """The Linux path of a file in the user's profile folder."""
        return os.path.join(self.env["WINEPREFIX"], "drive_c", "users", user, *parts)

    def registry(self, key):
        """Every key under key, with its values: {key path: {value name: value as text}}."""
        done = subprocess.run([WINE, "reg", "query", key, "/s"], env=self.env, timeout=60, capture_output=True)
        keys, values = {}, None
        for line in done.stdout.decode(errors="replace").splitlines():
            if line.startswith("HKEY_"):
                values = keys.setdefault(line.strip(), {})
            elif values is not None and line.startswith("    "):
                name, _, value = line.strip().partition("    ")
                values[name] = value.partition("    ")[2]
        return keys

    def opened_addresses(self):
        try:
            with open(self.opened) as f:
                return f.read().split()
        except FileNotFoundError:
            return []

    def stop(self):
        # Ends this prefix's wineserver and every program still running in it; nothing else.
        subprocess.run([WINESERVER, "-k"], env=self.env, timeout=60,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def cache_value(build, name):
    with open(os.path.join(build, "CMakeCache.txt")) as f:
        for line in f:
            if line.split(":", 1)[0] == name and "=" in line:
                return line.split("=", 1)[1].strip()
    raise Failure(f"no {name} in {build}/CMakeCache.txt")


def windows_profile(user, *parts):
    """The Windows path of a file in the user's profile folder."""
    return ntpath.join("C:\\users", user, *parts)


def run_value(wine):
    """The start-at-login value "Orvane", or None."""
    for values in wine.registry(RUN_KEY).values():
        if "Orvane" in values:
            return values["Orvane"]
    return None


def installed_entries(wine):
    """The entries named Orvane among the installed programs, the user's and the machine's (wine
    records a per-user install under the machine's key)."""
    found = {}
    for root in ("HKCU", "HKLM"):
        for key, values in wine.registry(f"{root}\\{UNINSTALL_KEY}").items():
            if values.get("DisplayName") == "Orvane":
                found[key] = values
    return found


def installer_of(version, build, work):
    """The same programs packed as another version, as scripts/package-windows.sh packs a build."""
    folder = os.path.join(work, version)
    os.makedirs(folder)
    for name in PROGRAMS:
        shutil.copy(os.path.join(build, name), folder)
    with open(os.path.join(build, "CMakeCache.txt")) as f, open(os.path.join(folder, "CMakeCache.txt"), "w") as out:
        for line in f:
            if line.startswith("CMAKE_PROJECT_VERSION:"):
                line = f"CMAKE_PROJECT_VERSION:STATIC={version}\n"
            out.write(line)
    subprocess.run([PACKAGE_SCRIPT, folder], check=True, timeout=120, stdout=subprocess.DEVNULL)
    return os.path.join(folder, f"orvane-{version}-x64.msi")


def install(wine, msi, user, build, work):
    """Installs for the user alone, over an older version, and returns the Windows path of the folder
    with the programs."""
    print(f"an installed version {OLDER_VERSION} is replaced, not kept beside", flush=True)
    check(wine.check("msiexec", "/i", installer_of(OLDER_VERSION, build, work), "/qn") == 0,
          "msiexec /i of the older one failed")
    shown = [entry.get("DisplayVersion") for entry in installed_entries(wine).values()]
    check(shown == [OLDER_VERSION], f"installed programs show Orvane {shown}")

    print("the installer puts the programs, the licences and a Start-menu shortcut into the user's profile",
          flush=True)
    started = time.monotonic()
    check(wine.check("msiexec", "/i", msi, "/qn") == 0, "msiexec /i failed")
    print(f"  installed in {time.monotonic() - started:.1f} s", flush=True)
    folder = wine.profile(user, *INSTALLED)
    check(os.path.isdir(folder) and sorted(os.listdir(folder)) == SHIPPED,
          f"installed: {os.listdir(folder) if os.path.isdir(folder) else 'no folder'}, expected {SHIPPED}")
    for name in PROGRAMS:
        with open(os.path.join(build, name), "rb") as built, open(os.path.join(folder, name), "rb") as installed:
            check(built.read() == installed.read(), f"the installed {name} is not the one built")
    check(os.path.isfile(wine.profile(user, *SHORTCUT)), "no Start-menu shortcut")
    entries = installed_entries(wine)
    check(len(entries) == 1, f"installed programs list Orvane {len(entries)} times")
    (entry,) = entries.values()
    expected = {"DisplayVersion": cache_value(build, "CMAKE_PROJECT_VERSION"),
                "Publisher": cache_value(build, "ORVANE_MAKER_NAME"),
                "URLInfoAbout": cache_value(build, "ORVANE_PRODUCT_PAGE")}
    shown = {name: entry.get(name) for name in expected}
    check(shown == expected, f"installed programs show {shown}, expected {expected}")
    return windows_profile(user, *INSTALLED)


def ended_by_installer(wine, args, markers):
    """Runs msiexec while the programs with the markers run: they are gone when it has ended (wine
    takes a moment to take an ended program's Linux process away)."""
    check(all(processes(marker) for marker in markers), "the programs do not run before msiexec")
    started = time.monotonic()
    check(wine.check("msiexec", *args, "/qn") == 0, f"msiexec {args[0]} failed")
    print(f"  done in {time.monotonic() - started:.1f} s", flush=True)
    eventually("the programs to be gone", lambda: not any(processes(marker) for marker in markers), 5)


def uninstall(wine, msi, user, markers):
    print("uninstalling while Orvane runs ends it and its tray process, takes the programs, the shortcut and "
          "the start at log-in, and leaves the settings", flush=True)
    check(run_value(wine) is not None, "start at log-in is off before the uninstall")
    ended_by_installer(wine, ["/x", msi], markers)
    left = [os.path.join(*parts) for parts in (INSTALLED, SHORTCUT) if os.path.exists(wine.profile(user, *parts))]
    check(not left, f"left behind: {left}")
    check(run_value(wine) is None, f"the Run value still reads {run_value(wine)!r}")
    check(not installed_entries(wine), "Orvane is still among the installed programs")
    check(os.path.isfile(wine.profile(user, *SETTINGS, "settings.json")), "the settings went with the programs")


def smoke(build, work, msi):
    other = ThreadingHTTPServer(("0.0.0.0", TAKEN_PORT), OtherUsersServer)
    threading.Thread(target=other.serve_forever, daemon=True).start()
    checks = os.path.join(work, "checks")
    os.makedirs(checks)
    for name in ("platform_check.exe", "arg_echo.exe", "tray_probe.exe"):
        shutil.copy(os.path.join(build, "tests", "windows", name), checks)
    wine = Wine(work)
    user = wine.user()
    log_path = os.path.join(work, "orvane.log")
    log = open(log_path, "w")
    server = None
    try:
        if msi:
            # The installed programs run by their Windows path, as the shortcut starts them.
            installed = install(wine, msi, user, build, work)
            orvane_exe, menulet_exe = (ntpath.join(installed, name) for name in PROGRAMS)
        else:
            bin_dir = os.path.join(work, "Orvane")
            os.makedirs(bin_dir)
            for name in PROGRAMS:
                shutil.copy(os.path.join(build, name), bin_dir)
            orvane_exe, menulet_exe = (os.path.join(bin_dir, name) for name in PROGRAMS)
        orvane_marker, menulet_marker = (path.replace("/", "\\") for path in (orvane_exe, menulet_exe))

        print("the platform layer's own checks", flush=True)
        check(wine.check(os.path.join(checks, "platform_check.exe")) == 0, "platform_check.exe failed")

        print("orvane.exe --version and --help answer on a pipe and end", flush=True)
        version = cache_value(build, "CMAKE_PROJECT_VERSION")
        answer = wine.output(orvane_exe, "--version")
        check(answer == (version + "\n", 0), f"--version answered {answer!r}, expected {version!r}")
        help_text, code = wine.output(orvane_exe, "--help")
        folder = windows_profile(user, *SETTINGS, "")
        check(code == 0 and f"Settings folder: {folder}\n" in help_text, f"--help answered {help_text!r}")

        server = wine.start(orvane_exe, log)

        print("orvane.exe serves on the next port while 28100 is taken", flush=True)
        key = eventually("GET /key on 28101", lambda: body_if_ok("/key"), 60)
        check(len(key) == 8, f"/key answered {key!r}")
        check(get("/user") == (200, user), f"/user answered {get('/user')!r}, expected {user!r}")
        status, body = get("/trays/")
        check(status == 200, f"/trays/ answered {status}")
        hosts = json.loads(body)
        check([(h["id"], h["name"]) for h in hosts] == [(HOST_ID, "Kestrel")], f"/trays/ listed {body[:200]}")

        print("a first start opens the settings page in the browser", flush=True)
        eventually("the settings page to be opened", lambda: f"http://127.0.0.1:{PORT}/" in wine.opened_addresses(), 20)

        print("menulet.exe runs with its liveness key", flush=True)
        eventually("host 5 to run", lambda: host(HOST_ID).get("state") == 2, 30)
        hid = host(HOST_ID)["hid"]
        check(len(hid) == 4, f"host 5 runs with the liveness key {hid!r}")
        liveness = get(f"/tray/key/{hid}")
        check(liveness[1].strip() == "true", f"/tray/key/{hid} answered {liveness!r}")
        running = eventually("a menulet.exe process", lambda: processes(f"{menulet_marker} :{PORT} {HOST_ID}"), 10)
        check(len(running) == 1, f"menulet.exe runs {len(running)} times")

        print("a left click on the icon opens its menu", flush=True)
        check(wine.check(os.path.join(checks, "tray_probe.exe"), "left-click") == 0, "no menu opened on a left click")

        print("the icon's tooltip carries the live text of the entry in the panel", flush=True)
        area = subprocess.Popen([WINE, os.path.join(checks, "tray_probe.exe"), "notification-area", "Temp 21"],
                                env=wine.env, stdout=subprocess.PIPE, text=True)
        check(area.stdout.readline().strip() == "ready", "the stand-in notification area did not start")
        status, body = post_form("/tray/entry/add/apiget", {
            "TargetHost": HOST_ID, "Name": "Temp {{v}}", "ApiURL": f"http://127.0.0.1:{TAKEN_PORT}/feed",
            "DType": "nothing", "Interval": "3600", "InPanel": "true"})
        check(status == 200 and "error" not in body, f"adding the entry answered {status} {body!r}")
        # A new tray process tells the notification area of its icon, and again once it has fetched.
        check(get(f"/tray/action/stop/{HOST_ID}")[0] == 200, "stop action failed")
        eventually("menulet.exe to end", lambda: not processes(menulet_marker), 15)
        check(get(f"/tray/action/start/{HOST_ID}")[0] == 200, "start action failed")
        check(area.wait(timeout=90) == 0, "no tooltip with the live text reached the notification area")

        print("the panel text drawn into the icon changes its image with the value", flush=True)
        area = subprocess.Popen([WINE, os.path.join(checks, "tray_probe.exe"), "icon-changes", "3"],
                                env=wine.env, stdout=subprocess.PIPE, text=True)
        check(area.stdout.readline().strip() == "ready", "the stand-in notification area did not start")
        status, body = post_form("/tray/entry/add/apiget", {
            "TargetHost": HOST_ID, "Name": "{{v}}", "ApiURL": f"http://127.0.0.1:{TAKEN_PORT}/count",
            "DType": "nothing", "Interval": "1", "InPanel": "true"})
        check(status == 200 and "error" not in body, f"adding the entry answered {status} {body!r}")
        shown = host(HOST_ID)
        status, body = post_form("/tray/edit", {
            "TargetID": HOST_ID, "Name": shown["name"], "Tooltip": shown["tooltip"], "IconText": "true",
            "Icontype": "default", "IconDefault": shown["icon"]["Defaultname"] or "kestrel",
            # An edit sets every flag: these keep what the host had (a later step starts it at log-in).
            "ShowName": json.dumps(bool(shown.get("show_name"))), "AutoStart": json.dumps(bool(shown.get("auto_start")))})
        check(status == 200 and json.loads(body).get("icon_text") is True, f"the edit answered {status} {body!r}")
        check(get(f"/tray/action/start/{HOST_ID}")[0] == 200, "start action failed")
        check(area.wait(timeout=90) == 0, "the icon's image did not change with the value")

        print("a command-fed entry's test runs the command, and ends it with what it started at its time-out", flush=True)
        command = {"TargetHost": HOST_ID, "Name": "{{lines.[[0]]}}", "DType": "nothing", "Interval": "60",
                   "Source": "command"}
        cmd = r"C:\windows\system32\cmd.exe"
        status, body = post_form("/tray/entry/add/apiget/test", {**command, "SourceCommand": f"{cmd} /c echo Oslo"})
        check(status == 200 and json.loads(body) == {"name": "Oslo"}, f"the test route answered {status} {body!r}")
        started = time.monotonic()
        status, body = post_form("/tray/entry/add/apiget/test", {
            **command, "SourceCommand": f"{cmd} /c ping -n 60 127.0.0.1", "Timeout": "2"})
        check(json.loads(body) == {"error": "failed to run command: timed out after 2 s"},
              f"the test route answered {status} {body!r}")
        check(time.monotonic() - started < 10, "the time-out did not end the command")
        eventually("the timed-out command and its child to end", lambda: not processes("ping -n 60"), 5)

        print("settings are written through a temporary file", flush=True)
        status, body = post_form("/settings/save", {"Port": PORT, "AutoRestart": "true", "NotifyUpdate": "false",
                                                    "LocalPortExpose": "false"})
        check(status == 200 and "error" not in body, f"/settings/save answered {status} {body!r}")
        folder = wine.profile(user, *SETTINGS)
        with open(os.path.join(folder, "settings.json")) as f:
            saved = json.load(f)
        check(saved["local_port"] == PORT and str(HOST_ID) in saved["tray_hosts"], "settings.json does not hold them")
        # The plugin folder is made at start.
        check(sorted(os.listdir(folder)) == ["plugins", "settings.json"],
              f"left behind in the settings folder: {os.listdir(folder)}")

        print("the stop action ends menulet.exe, which takes its icon away first", flush=True)
        area = subprocess.Popen([WINE, os.path.join(checks, "tray_probe.exe"), "notification-area-removal"],
                                env=wine.env, stdout=subprocess.PIPE, text=True)
        check(area.stdout.readline().strip() == "ready", "the stand-in notification area did not start")
        check(get(f"/tray/action/stop/{HOST_ID}")[0] == 200, "stop action failed")
        eventually("menulet.exe to end", lambda: not processes(menulet_marker), 15)
        check(area.wait(timeout=90) == 0, "the icon was left in the notification area")
        check(json.loads(get(f"/tray/status/{HOST_ID}")[1])["state"] == 0, "host 5 is not stopped")
        check(get(f"/tray/key/{hid}")[1].strip() == "false", "the old liveness key still answers")

        print("a submenu opens from the menu, and its line opens its address", flush=True)
        nested = subprocess.Popen([WINE, menulet_exe, f":{TAKEN_PORT}", str(HOST_ID)], env=wine.env, stdout=log,
                                  stderr=subprocess.STDOUT)
        check(wine.check(os.path.join(checks, "tray_probe.exe"), "submenu") == 0,
              "the submenu did not open, or choosing its line did not close the menu")
        eventually("the submenu's line to open its address", lambda: NESTED_ADDRESS in wine.opened_addresses(), 20)
        OtherUsersServer.tray_alive = False
        check(nested.wait(timeout=40) == 0, f"the tray process with the submenu ended with status {nested.returncode}")

        if msi:
            print("start at log-in names the installed orvane.exe", flush=True)
            status, body = post_form("/settings/autostart", {"Enabled": "true"})
            check(status == 200 and json.loads(body) == {"enabled": True}, f"/settings/autostart answered {body!r}")
            check(ntpath.basename(run_value(wine) or "").strip('"') == "orvane.exe",
                  f"the Run value reads {run_value(wine)!r}")

        print("a .cmd plugin dropped into the plugin folder gets a tray process whose menu, made when it opens, "
              "holds the plugin's lines", flush=True)
        plugin = os.path.join(wine.profile(user, *SETTINGS, "plugins"), PLUGIN_FILE)
        with open(plugin, "w", newline="\r\n") as f:
            f.write(PLUGIN_SCRIPT)
        eventually("a tray host for the plugin",
                   lambda: any(h.get("plugin") == PLUGIN_FILE for h in json.loads(get("/trays/")[1])), 20)
        eventually("the plugin's menulet.exe", lambda: processes(menulet_marker), 20)
        check(wine.check(os.path.join(checks, "tray_probe.exe"), "submenu") == 0,
              "the plugin's submenu did not open, or choosing its line did not close the menu")
        eventually("the plugin's line to open its address", lambda: PLUGIN_ADDRESS in wine.opened_addresses(), 20)
        os.remove(plugin)
        eventually("the plugin's menulet.exe to end with its file", lambda: not processes(menulet_marker), 20)

        print(f"an idle orvane.exe, its tray process running, over {IDLE_SECONDS} s", flush=True)
        check(get(f"/tray/action/start/{HOST_ID}")[0] == 200, "start action failed")
        eventually("host 5 to run again", lambda: host(HOST_ID).get("state") == 2, 30)
        eventually("a new menulet.exe process", lambda: processes(menulet_marker), 10)
        time.sleep(3)  # past the tray process's start and the companion's first update check
        (orvane_pid,) = processes(orvane_marker)
        cpu, wakeups = measure_idle(orvane_pid, IDLE_SECONDS)
        print(f"idle orvane.exe: {cpu * 1000:.0f} ms CPU, {wakeups} context switches in {IDLE_SECONDS} s "
              f"({wakeups / IDLE_SECONDS:.2f} per second)", flush=True)

        # wineboot --end-session ends every program after its messages, so only a close request
        # shows that orvane.exe ends its tray processes itself.
        print("taskkill without /f (WM_CLOSE) ends orvane.exe, and menulet.exe with it", flush=True)
        asked = time.monotonic()
        wine.ask("taskkill", "/im", "orvane.exe")
        eventually("orvane.exe and menulet.exe to end",
                   lambda: not processes(menulet_marker) and not processes(orvane_marker), END_SECONDS)
        print(f"  both gone {time.monotonic() - asked:.1f} s after the request was sent", flush=True)
        check(server.wait(timeout=30) == 0, f"orvane.exe ended with status {server.returncode}")

        def serve_again():
            started = wine.start(orvane_exe, log)
            eventually("orvane.exe to serve again", lambda: body_if_ok("/key"), 60)
            eventually("host 5 to start by itself", lambda: host(HOST_ID).get("state") == 2, 30)
            eventually("a menulet.exe process", lambda: processes(menulet_marker), 10)
            return started

        server = serve_again()
        time.sleep(3)  # past its one-second pause and its description request

        print("a tray process whose server is gone ends itself", flush=True)
        server.send_signal(signal.SIGKILL)
        server.wait(timeout=30)
        eventually("menulet.exe to end by itself", lambda: not processes(menulet_marker), 40)

        if msi:
            print(f"version {NEWER_VERSION} installed while Orvane runs ends it and its tray process first",
                  flush=True)
            newer = installer_of(NEWER_VERSION, build, work)
            server = serve_again()
            ended_by_installer(wine, ["/i", newer], (orvane_marker, menulet_marker))
            check(server.wait(timeout=30) == 0, f"orvane.exe ended with status {server.returncode}")
            shown = [entry.get("DisplayVersion") for entry in installed_entries(wine).values()]
            check(shown == [NEWER_VERSION], f"installed programs show Orvane {shown}")
            folder = wine.profile(user, *INSTALLED)
            check(sorted(os.listdir(folder)) == SHIPPED, f"installed: {os.listdir(folder)}, expected {SHIPPED}")

            server = serve_again()
            # Wine removes the older version without setting UPGRADINGPRODUCTCODE, as Windows does,
            # so that the older one's uninstall took start at log-in away.
            status, body = post_form("/settings/autostart", {"Enabled": "true"})
            check(status == 200 and json.loads(body) == {"enabled": True}, f"/settings/autostart answered {body!r}")
            area = subprocess.Popen([WINE, os.path.join(checks, "tray_probe.exe"), "notification-area-removal"],
                                    env=wine.env, stdout=subprocess.PIPE, text=True)
            check(area.stdout.readline().strip() == "ready", "the stand-in notification area did not start")
            uninstall(wine, newer, user, (orvane_marker, menulet_marker))
            check(area.wait(timeout=90) == 0, "the icon was left in the notification area")
            check(server.wait(timeout=30) == 0, f"orvane.exe ended with status {server.returncode}")
    except Failure:
        log.flush()
        with open(log_path) as f:
            sys.stderr.write("orvane.exe wrote:\n" + f.read())
        raise
    finally:
        if server is not None and server.poll() is None:
            server.kill()
        wine.stop()
        other.shutdown()
        log.close()


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: smoke.py <folder with orvane.exe and menulet.exe> [installer .msi]")
    started = time.monotonic()
    work = tempfile.mkdtemp(prefix="orvane-wine-")
    try:
        smoke(os.path.abspath(sys.argv[1]), work, os.path.abspath(sys.argv[2]) if len(sys.argv) == 3 else None)
    except (Failure, subprocess.SubprocessError, OSError, KeyError, ValueError) as e:
        print(f"FAILED: {e}", file=sys.stderr)
        sys.exit(1)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print(f"wine smoke test passed in {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    main()
