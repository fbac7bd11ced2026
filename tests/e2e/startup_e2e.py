#!/usr/bin/env python3
"""Starts the real executable in a temporary store folder and checks what it does.

Each case runs in fresh network and process namespaces, so port 80 is free and
every process a case starts ends with it. A stand-in xdg-open first on PATH
records the addresses the program opens.

usage: startup_e2e.py EXECUTABLE CASE
"""
import datetime
import json
import os
import selectors
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

SKIP = 77
INSIDE = "SELVOD_E2E_INSIDE"
# A fixed zone without daylight saving, so stamps can be compared.
TZ = "CST-8"
ZONE = datetime.timezone(datetime.timedelta(hours=8))

HEAD = (
    "商品流量与客服日志\r\n\r\n# 说明\r\n\r\n"
    "同一客服支持多点登录, 各登录点的对话及日志相互独立.\r\n\r\n# 记录类型及格式\r\n\r\n"
    "- 浏览商品: 时间|'浏览商品'|商品ID\r\n"
    "- 客服登录: 时间|'客服登录'|客服ID|客服登录时间\r\n"
    "- 新的对话: 时间|'新的对话'|客服ID|客服登录时间|访客ID|商品ID\r\n"
    "- 访客发言: 时间|'访客发言'|客服ID|客服登录时间|访客ID|消息内容\r\n"
    "- 客服发言: 时间|'客服发言'|客服ID|客服登录时间|访客ID|消息内容\r\n\r\n"
).encode()
START_LINES = b"\xe8\xaf\xb7\xe8\xae\xbf\xe9\x97\xae:\nhttp://localhost/\nhttp://localhost/support/ovi_ovi\n"
TABS = ["http://localhost/", "http://localhost/support/ovi_ovi"]


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def enter_namespaces():
    """Re-runs this script as the first process of new namespaces."""
    probe = subprocess.run(["unshare", "--net", "--pid", "--fork", "true"],
                           capture_output=True, text=True)
    if probe.returncode != 0:
        print("SKIP: new network namespaces are not permitted here (unshare: "
              + probe.stderr.strip() + "); run as root", flush=True)
        sys.exit(SKIP)
    env = dict(os.environ, **{INSIDE: "1"})
    cmd = ["unshare", "--net", "--pid", "--fork", "--kill-child", sys.executable] + sys.argv
    try:
        sys.exit(subprocess.run(cmd, env=env, timeout=120).returncode)
    except subprocess.TimeoutExpired:
        print("FAIL: the case did not end within 120 s", flush=True)
        sys.exit(1)


def stamp_now():
    return datetime.datetime.now(ZONE).strftime("%Y%m%d_%H%M%S")


class Shop:
    """A store folder in a temporary folder, and the program copied into it."""

    def __init__(self, executable):
        self.tmp = tempfile.mkdtemp(prefix="selvod-e2e-")
        self.executable = executable
        self.bin = os.path.join(self.tmp, "bin")
        self.tabs = os.path.join(self.tmp, "tabs")
        os.mkdir(self.bin)
        opener = os.path.join(self.bin, "xdg-open")
        with open(opener, "w") as f:
            # The openers run unwaited; their process ids tell the order they were started in.
            f.write('#!/bin/sh\necho "$$ $1" >> "$SELVOD_E2E_TABS"\n')
        os.chmod(opener, 0o755)
        self.root = os.path.join(self.tmp, "shop")
        os.mkdir(self.root)

    def close(self):
        shutil.rmtree(self.tmp, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def write(self, relative, data=b""):
        full = self.path(*relative.split("/"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data.encode() if isinstance(data, str) else data)

    def fill(self, config='"商城名称" = "e2e 小店"\n'):
        self.write("is_root_dir")
        for name in ("home.html", "item_desc.html", "support.html"):
            self.write("template/" + name, "<html>%s</html>\r\n" % name)
        self.write("商店配置/店长二维码.jpg", b"\xff\xd8qr")
        self.write("商店配置/商店图标.jpg", b"\xff\xd8icon")
        self.write("商店配置/底边栏文本.txt", "底边栏\r\n")
        self.write("商店配置/基础配置.toml.txt", config)

    def install(self, relative="selvod"):
        target = self.path(*relative.split("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy2(self.executable, target)
        return target

    def log_file(self, stamp):
        return self.path("商店配置", "logs", stamp[:8] + ".log")

    def start(self, program, path_dirs=None, closed_streams=False):
        env = {"PATH": os.pathsep.join([self.bin] if path_dirs is None else path_dirs),
               "TZ": TZ, "SELVOD_E2E_TABS": self.tabs, "HOME": self.tmp}
        command = [program]
        if closed_streams:
            command = ["/bin/sh", "-c", 'exec "$0" <&- >&- 2>&-', program]
        # Started from elsewhere: the working directory must play no part.
        return Run(subprocess.Popen(command, cwd="/", env=env, stdin=subprocess.DEVNULL,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE))

    def opened_tabs(self, count, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            lines = []
            if os.path.exists(self.tabs):
                with open(self.tabs) as f:
                    lines = [line.split(" ", 1) for line in f.read().splitlines()]
            if len(lines) >= count or time.monotonic() > deadline:
                return [address for _, address in sorted(lines, key=lambda p: int(p[0]))]
            time.sleep(0.05)


class Run:
    def __init__(self, process):
        self.process = process
        self.out = b""
        self.err = b""

    def read_lines(self, count, timeout=15.0):
        """Reads standard output until `count` lines, the end of it, or the time is up."""
        selector = selectors.DefaultSelector()
        selector.register(self.process.stdout, selectors.EVENT_READ)
        deadline = time.monotonic() + timeout
        while self.out.count(b"\n") < count:
            left = deadline - time.monotonic()
            if left <= 0 or not selector.select(left):
                break
            chunk = os.read(self.process.stdout.fileno(), 4096)
            if not chunk:
                break
            self.out += chunk
        selector.close()
        return self.out

    def finish(self, timeout=15.0):
        """Waits for the program to end by itself; returns its exit status."""
        try:
            out, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.stop()
            raise Failure("the program did not end within %d s" % timeout)
        self.out += out
        self.err += err
        return self.process.returncode

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        out, err = self.process.communicate()
        self.out += out
        self.err += err

    def stderr_text(self):
        return self.err.decode(errors="replace")


def read(path):
    with open(path, "rb") as f:
        return f.read()


def listing(folder):
    found = []
    for top, dirs, files in os.walk(folder):
        for name in dirs + files:
            found.append(os.path.relpath(os.path.join(top, name), folder))
    return sorted(found)


def expect_failure(run, *names):
    status = run.finish()
    check(status == 1, "exit status %r, not 1; stderr: %s" % (status, run.stderr_text()))
    check(run.out == b"", "standard output not empty: %r" % run.out)
    for name in names:
        check(name in run.stderr_text(), "the error report does not name %r: %s"
              % (name, run.stderr_text()))


def expect_serving(shop, run):
    out = run.read_lines(3)
    check(out == START_LINES, "start output %r; stderr: %s" % (out, run.stderr_text()))
    tabs = shop.opened_tabs(2)
    check(tabs == TABS, "tabs opened: %r" % tabs)
    check(run.process.poll() is None, "the program ended while serving")


def expect_nothing_else(run):
    """Serving writes nothing beyond the start output: no diagnostics anywhere."""
    check(run.out == START_LINES, "more on standard output: %r" % run.out)
    check(run.err == b"", "standard error not empty: %r" % run.err)


def expect_start_record(shop, before, after, head=True):
    logs = os.listdir(shop.path("商店配置", "logs"))
    check(len(logs) == 1, "log folder holds %r" % logs)
    content = read(os.path.join(shop.path("商店配置", "logs"), logs[0]))
    check(content.startswith(HEAD) == head, "header %s expected: %r"
          % ("" if head else "not", content[:60]))
    record = content[len(HEAD):] if head else content
    check(record.endswith("|启动商城\r\n".encode()), "no start record: %r" % record)
    stamp = record[-len("|启动商城\r\n".encode()) - 15:].decode()[:15]
    check(before <= stamp <= after, "start stamp %s not within %s..%s" % (stamp, before, after))
    check(logs[0] == stamp[:8] + ".log", "log file %s for stamp %s" % (logs[0], stamp))
    return content


# The cases. Each gets a fresh temporary folder and the program to copy in.

def case_root_own_folder(shop):
    shop.fill()
    run = shop.start(shop.install())
    try:
        expect_serving(shop, run)
    finally:
        run.stop()
    check(os.path.isdir(shop.path("商店配置", "logs")), "no log folder in the store")
    expect_nothing_else(run)


def case_root_two_levels_up(shop):
    shop.fill()
    run = shop.start(shop.install("bin/x64/selvod"))
    try:
        expect_serving(shop, run)
    finally:
        run.stop()
    check(listing(shop.path("bin")) == ["x64", os.path.join("x64", "selvod")],
          "files beside the program: %r" % listing(shop.path("bin")))
    check(os.path.isdir(shop.path("商店配置", "logs")), "no log folder in the store root")


def case_root_lower_marker_wins(shop):
    shop.fill()
    os.remove(shop.path("is_root_dir"))
    os.mkdir(shop.path("is_root_dir"))  # a folder serves as the marker too
    # A marker above the store must not be seen.
    with open(os.path.join(shop.tmp, "is_root_dir"), "w"):
        pass
    run = shop.start(shop.install())
    try:
        expect_serving(shop, run)
    finally:
        run.stop()
    check(not os.path.exists(os.path.join(shop.tmp, "商店配置")), "the upper marker was taken")


def case_root_missing(shop):
    folder = shop.tmp
    while True:
        if os.path.lexists(os.path.join(folder, "is_root_dir")):
            raise Failure("the marker %s/is_root_dir spoils this case" % folder)
        if folder == os.path.dirname(folder):
            break
        folder = os.path.dirname(folder)
    program = shop.install("a/b/selvod")
    before = listing(shop.root)
    run = shop.start(program)
    expect_failure(run, "root_dir missing")
    check(listing(shop.root) == before, "something was created: %r" % listing(shop.root))
    check(not os.path.exists(shop.tabs), "a tab was opened")


def case_only_marker(shop):
    shop.write("is_root_dir")
    program = shop.install()
    before = stamp_now()
    run = shop.start(program)
    expect_failure(run, "店长二维码.jpg")
    content = expect_start_record(shop, before, stamp_now())
    check(content.count(b"\r\n") == 15, "header and one record expected: %r" % content)


def case_logs_is_a_file(shop):
    shop.fill()
    shop.write("商店配置/logs", "a file in the log folder's place")
    run = shop.start(shop.install())
    expect_failure(run, "logs")
    check(read(shop.path("商店配置", "logs")) == b"a file in the log folder's place",
          "the file named logs was changed")


def case_config_with_bom(shop):
    shop.fill(config="\ufeff\"商城名称\" = \"小店\"\n")
    before = stamp_now()
    run = shop.start(shop.install())
    expect_failure(run, "基础配置.toml.txt")
    expect_start_record(shop, before, stamp_now())


def case_port_taken(shop):
    shop.fill()
    program = shop.install()
    # A listener that allows address reuse itself must not be joined either.
    for reuse in (False, True):
        blocker = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        blocker.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, int(reuse))
        blocker.bind(("0.0.0.0", 80))
        blocker.listen(1)
        try:
            run = shop.start(program)
            expect_failure(run, "80")
        finally:
            blocker.close()
    time.sleep(0.5)  # an opener started by mistake would have written by now
    check(not os.path.exists(shop.tabs), "a tab was opened")


def time_wait_on_port_80():
    """How many connections of port 80 are in TIME-WAIT."""
    with open("/proc/net/tcp") as f:
        rows = [line.split() for line in f.read().splitlines()[1:]]
    return sum(1 for row in rows if row[1].endswith(":0050") and row[3] == "06")


def case_restart_after_end(shop):
    """Connections of an ended run in TIME-WAIT do not keep the next start from the port."""
    shop.fill()
    program = shop.install()
    run = shop.start(program)
    clients = []
    try:
        expect_serving(shop, run)
        for _ in range(3):
            client = socket.create_connection(("127.0.0.1", 80), timeout=10)
            client.sendall(b"GET /item/ HTTP/1.1\r\nHost: x\r\n\r\n")
            check(client.recv(12).startswith(b"HTTP/1.1"), "no answer on a kept connection")
            clients.append(client)
    finally:
        run.stop()  # killed with the connections open: the ended side closes first
    for client in clients:
        client.settimeout(10)
        while client.recv(4096):
            pass
        client.close()
    check(time_wait_on_port_80() > 0, "no connection of port 80 in TIME-WAIT")
    probe = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    try:
        probe.bind(("0.0.0.0", 80))
        raise Failure("port 80 could be bound without address reuse: the case shows nothing")
    except OSError:
        pass
    finally:
        probe.close()
    os.remove(shop.tabs)
    run = shop.start(program)
    try:
        expect_serving(shop, run)
        check(http_get("/item/") is not None, "no answer after the restart")
    finally:
        run.stop()
    expect_nothing_else(run)


# Reports the descriptors the opener was started with: those it has open, less the one
# it lists them with, which is closed again by the time each is read.
FD_OPENER = """#!%s -I
import os, sys
fds = []
for name in os.listdir("/proc/self/fd"):
    try:
        fds.append("%%s=%%s" %% (name, os.readlink("/proc/self/fd/" + name)))
    except OSError:
        pass
with open(os.environ["SELVOD_E2E_TABS"] + ".fds", "a") as f:
    f.write(" ".join(sorted(fds)) + "\\n")
with open(os.environ["SELVOD_E2E_TABS"], "a") as f:
    f.write("%%d %%s\\n" %% (os.getpid(), sys.argv[1]))
"""


def case_opener_inherits_nothing(shop):
    """No socket or file of the program reaches the browser opener."""
    shop.fill()
    with open(os.path.join(shop.bin, "xdg-open"), "w") as f:
        f.write(FD_OPENER % sys.executable)
    run = shop.start(shop.install())
    try:
        expect_serving(shop, run)
        with open(shop.tabs + ".fds") as f:
            reports = f.read().splitlines()
    finally:
        run.stop()
    check(len(reports) == 2, "opener reports: %r" % reports)
    for report in reports:
        fds = dict(item.split("=", 1) for item in report.split())
        check(sorted(fds) == ["0", "1", "2"], "the opener inherited more than 0, 1, 2: %r" % fds)
        check(fds["1"] == fds["2"] == "/dev/null", "the opener's output goes to %r" % fds)


def case_no_browser(shop):
    shop.fill()
    program = shop.install()
    run = shop.start(program, path_dirs=[os.path.join(shop.tmp, "empty")])
    try:
        check(run.read_lines(3) == START_LINES, "start output %r" % run.out)
        time.sleep(0.3)
        check(run.process.poll() is None, "the program ended without a browser")
        check(http_get("/item/") is not None, "no answer without a browser")
    finally:
        run.stop()


def case_second_start_same_day(shop):
    shop.fill()
    program = shop.install()
    before = stamp_now()
    for _ in range(2):
        run = shop.start(program)
        try:
            expect_serving(shop, run)
        finally:
            run.stop()
        os.remove(shop.tabs)
    after = stamp_now()
    if before[:8] != after[:8]:
        print("SKIP: the day changed between the two starts")
        sys.exit(SKIP)
    content = read(shop.log_file(before))
    check(content.count(HEAD) == 1 and content.startswith(HEAD), "header count in %r" % content)
    check(content[len(HEAD):].count("|启动商城\r\n".encode()) == 2, "two start records expected")


def case_closed_standard_streams(shop):
    """Without standard streams nothing may land in the files the program opens."""
    shop.fill()
    before = stamp_now()
    run = shop.start(shop.install(), closed_streams=True)
    try:
        tabs = shop.opened_tabs(2)
        check(tabs == TABS, "tabs opened: %r" % tabs)
        check(http_get("/item/") is not None, "no answer")
    finally:
        run.stop()
    content = expect_start_record(shop, before, stamp_now())
    check(content.count(b"\n") == 15, "more than the header and the start record: %r" % content)


def http_get(path):
    """(status, headers, body) of a GET on the shop's port 80, or None when nothing answers."""
    try:
        with urllib.request.urlopen("http://127.0.0.1" + path, timeout=10) as response:
            return response.status, dict(response.headers), response.read()
    except urllib.error.HTTPError as e:
        return e.code, dict(e.headers), e.read()
    except OSError:
        return None


def case_static_item_file(shop):
    shop.fill()
    photo = bytes(range(256)) * 300
    shop.write("商店配置/商品列表/a01/photo.jpg", photo)
    run = shop.start(shop.install())
    try:
        expect_serving(shop, run)
        answer = http_get("/item/a01/photo.jpg")
        check(answer is not None and answer[0] == 200, "GET of an item file: %r" % (answer,))
        check(answer[2] == photo, "the item file came back changed")
        check(answer[1].get("Content-Type") == "image/jpeg", "type %r" % answer[1])
        missing = http_get("/item/a01/none.jpg")
        check(missing is not None and missing[0] == 404, "missing item file: %r" % (missing,))
    finally:
        run.stop()
    expect_nothing_else(run)


def case_wide_integers(shop):
    shop.fill(config='"商城名称" = 12345678901234567890\n"首页描述" = 0x1_0000_0000_0000_0000\n')
    shop.write("商店配置/商品列表/a01/info.toml.txt",
               '"库存" = -123456789012345678901234567890\n"价格" = 1' + "0" * 400 + "\n")
    shop.write("商店配置/商品列表/b02/info.toml.txt",
               '"库存" = 0b1' + "0" * 70 + '\n"价格" = 0o7' + "7" * 25 + "\n")
    run = shop.start(shop.install())
    try:
        expect_serving(shop, run)
        answer = http_get("/itemids.json")
        check(answer is not None and answer[0] == 200, "GET of the item list: %r" % (answer,))
        listed = json.loads(answer[2])
        check(listed["title"] == "12345678901234567890" and
              listed["page_desc"] == "18446744073709551616", "the list: %r" % listed)
        beyond = http_get("/item/a01/info.json")
        check(beyond is not None and beyond[0] == 500, "a price beyond doubles: %r" % (beyond,))
        item = http_get("/item/b02/info.json")
        check(item is not None and item[0] == 200, "GET of an item: %r" % (item,))
        check(item[2].startswith('{"库存": 1180591620717411303424, "价格": "3.022314549036573e+23"'
                                 .encode()), "the item: %r" % item[2])
    finally:
        run.stop()


CASES = {name[len("case_"):]: f for name, f in globals().items() if name.startswith("case_")}


def main():
    if len(sys.argv) != 3 or sys.argv[2] not in CASES:
        print("usage: startup_e2e.py EXECUTABLE CASE; cases: " + ", ".join(CASES))
        return 2
    if os.environ.get(INSIDE) != "1":
        enter_namespaces()
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    shop = Shop(os.path.abspath(sys.argv[1]))
    try:
        CASES[sys.argv[2]](shop)
    except Failure as e:
        print("FAIL: " + str(e), flush=True)
        return 1
    finally:
        shop.close()
    print("ok", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
