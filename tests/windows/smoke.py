#!/usr/bin/env python3
"""Starts the cross-built selvod.exe under wine inside a store folder and talks to it.

    smoke.py SELVOD_EXE WORK_DIR

Runs itself again inside a fresh network namespace (so port 80 is free and runs never
collide), with a private wine prefix under WORK_DIR. Exits 77 (skipped) only when the
executable was not built because the cross toolchain is missing.
"""
import base64
import http.client
import json
import os
import re
import shutil
import signal
import socket
import struct
import subprocess
import sys
import time

WINE_START_SECONDS = 180  # a fresh prefix is set up on the first start

HOME_HTML = "<!DOCTYPE html>\r\n<html><body>首页 {{home}}</body></html>\r\n"
ITEM_TOML = '"库存" = 5\n"价格" = 12.5\n"详情" = "好茶"\n"产地" = "杭州"\n\n' \
            '["自动回复"]\n"发货" = "两天内发货"\n'
AGENT_PASSWORD = "茶-2024"
START_RECORD = "|启动商城\r\n"


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data.encode() if isinstance(data, str) else data)


def make_store(root):
    """A small store whose names are Chinese, with the executable two levels down."""
    shutil.rmtree(root, ignore_errors=True)
    conf = os.path.join(root, "商店配置")
    write(os.path.join(root, "is_root_dir"), "")
    write(os.path.join(root, "template", "home.html"), HOME_HTML)
    write(os.path.join(root, "template", "item_desc.html"), "<html>商品</html>\n")
    write(os.path.join(root, "template", "support.html"), "<html>您好！很高兴为您服务！</html>\n")
    write(os.path.join(conf, "基础配置.toml.txt"), '"商城名称" = "  茶舍\u3000"\n')
    write(os.path.join(conf, "店长二维码.jpg"), b"\xff\xd8qr")
    write(os.path.join(conf, "商店图标.jpg"), b"\xff\xd8icon")
    write(os.path.join(conf, "底边栏文本.txt"), "底边\r\n")
    write(os.path.join(conf, "商品列表", "a01", "info.toml.txt"), ITEM_TOML)
    write(os.path.join(conf, "商品列表", "绿茶", "info.toml.txt"), ITEM_TOML)
    write(os.path.join(conf, "商品列表", "绿茶", "茶园.jpg"), b"\xff\xd8garden")
    write(os.path.join(conf, "客服列表", "ovi_ovi", "info.toml.txt"),
          f'"客服密码" = "{AGENT_PASSWORD}"\n')
    os.makedirs(os.path.join(root, "程序", "bin"))
    return os.path.join(root, "程序", "bin")


def wine_env(work):
    env = dict(os.environ)
    env.update(WINEPREFIX=os.path.join(work, "wine-smoke"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    # The browser tabs reach the host's opener through wine; record them instead.
    opener_dir = os.path.join(work, "opener")
    os.makedirs(opener_dir, exist_ok=True)
    opener = os.path.join(opener_dir, "xdg-open")
    write(opener, f'#!/bin/sh\necho "$1" >> "{work}/opened.txt"\n')
    os.chmod(opener, 0o755)
    env["PATH"] = opener_dir + os.pathsep + env["PATH"]
    return env


class Selvod:
    """One run of the executable; always ended by the test that started it."""

    def __init__(self, exe, work, env, streams):
        self.proc = None
        self.env = env
        self.out_path = os.path.join(work, "stdout.txt")
        if streams:
            self.out = open(self.out_path, "wb")
            self.proc = subprocess.Popen(["wine", exe], env=env, cwd=work, stdin=subprocess.DEVNULL,
                                         stdout=self.out, stderr=subprocess.DEVNULL)
        else:
            # As the desktop starts a windowed program: no standard streams at all. The
            # launcher ends once selvod.exe runs; wineserver -k ends selvod.exe.
            self.out = None
            launcher = os.path.join(os.path.dirname(SELVOD_EXE), "windows",
                                    "start_without_streams.exe")
            status = subprocess.run(["wine", launcher, exe], env=env, cwd=work,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                    timeout=120).returncode
            assert status != 3, "selvod.exe ended at once when started without standard streams"
            assert status == 0, f"the launcher could not start selvod.exe ({status})"
            self.proc = None

    def wait_serving(self):
        deadline = time.monotonic() + WINE_START_SECONDS
        while time.monotonic() < deadline:
            if self.proc and self.proc.poll() is not None:
                raise AssertionError(f"selvod.exe ended with status {self.proc.returncode}")
            try:
                socket.create_connection(("127.0.0.1", 80), timeout=1).close()
                return
            except OSError:
                time.sleep(0.3)
        raise AssertionError("selvod.exe did not listen on port 80 in time")

    def end(self):
        if self.proc and self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
            self.proc.wait(timeout=30)
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=False)
        if self.out:
            self.out.close()


def get(path):
    conn = http.client.HTTPConnection("127.0.0.1", 80, timeout=30)
    conn.request("GET", path)
    response = conn.getresponse()
    body = response.read()
    conn.close()
    return response.status, body


class WebSocket:
    """Just enough of RFC 6455 for text frames from a client."""

    def __init__(self, path):
        self.sock = socket.create_connection(("127.0.0.1", 80), timeout=30)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((f"GET {path} HTTP/1.1\r\nHost: localhost\r\nUpgrade: websocket\r\n"
                           f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                           "Sec-WebSocket-Version: 13\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                raise AssertionError(f"{path}: connection closed during the upgrade")
            head += chunk
        status = head.split(b"\r\n", 1)[0]
        assert b" 101 " in status, f"{path}: upgrade refused: {status!r}"

    def send(self, message):
        payload = json.dumps(message, ensure_ascii=False).encode()
        mask = os.urandom(4)
        header = bytes([0x81])
        if len(payload) < 126:
            header += bytes([0x80 | len(payload)])
        else:
            header += bytes([0x80 | 126]) + struct.pack("!H", len(payload))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(header + mask + masked)

    def _exact(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise AssertionError("connection closed while reading a frame")
            data += chunk
        return data

    def receive(self):
        """The next text frame's payload as text."""
        first, second = self._exact(2)
        size = second & 0x7F
        if size == 126:
            size = struct.unpack("!H", self._exact(2))[0]
        elif size == 127:
            size = struct.unpack("!Q", self._exact(8))[0]
        payload = self._exact(size)
        opcode = first & 0x0F
        assert opcode == 1, f"expected a text frame, got opcode {opcode} {payload!r}"
        return payload.decode()

    def close(self):
        self.sock.close()


def check_pages(store):
    status, body = get("/")
    assert status == 200, f"/ answered {status}"
    assert body.decode() == HOME_HTML.replace("\r\n", "\n"), f"/ body: {body!r}"

    status, body = get("/itemids.json")
    assert status == 200, f"/itemids.json answered {status}"
    # The listing order is the file system's own; the rest of the text is fixed.
    text = body.decode()
    for ids in (["a01", "绿茶"], ["绿茶", "a01"]):
        if text == json.dumps({"ids": ids, "title": "茶舍", "page_desc": "精选优质商品，放心选购"},
                              ensure_ascii=False):
            break
    else:
        raise AssertionError(f"/itemids.json body: {text!r}")

    status, body = get("/item/a01/info.json")
    assert status == 200, f"/item/a01/info.json answered {status}: {body!r}"
    expected = ('{"库存": 5, "价格": "12.5", "详情": "好茶", "产地": "杭州", '
                '"自动回复": ["发货"], "id": "a01"}')
    assert body.decode() == expected, f"/item/a01/info.json body: {body.decode()!r}"

    # Item folders' own files through the static-file route.
    status, body = get("/item/a01/info.toml.txt")
    assert status == 200 and body.decode() == ITEM_TOML, f"item file: {status} {body!r}"
    status, body = get("/item/%E7%BB%BF%E8%8C%B6/%E8%8C%B6%E5%9B%AD.jpg")  # 绿茶/茶园.jpg
    assert status == 200 and body == b"\xff\xd8garden", f"Chinese item file: {status} {body!r}"


def check_windows_names():
    """Names that Windows reads otherwise never reach a file outside the item folders."""
    config = "%E5%9F%BA%E7%A1%80%E9%85%8D%E7%BD%AE.toml.txt"  # 基础配置.toml.txt, one level up
    for path in (f"/item/..%20/{config}", f"/item/a01/..%20/..%20/{config}",
                 f"/item/a01%5C..%5C..%5C{config}", f"/item/..%5C{config}",
                 "/item/C:%5Cwindows%5Cwin.ini", "/item/a01/info.toml.txt::$DATA",
                 "/item/CON", "/item/a01/NUL.txt", "/item/a01/COM1"):
        status, body = get(path)
        assert status == 403, f"{path} answered {status}: {body[:80]!r}"


def check_chat():
    status, _ = get("/support/ovi_ovi")  # loads the agent's profile
    assert status == 200, f"/support/ovi_ovi answered {status}"
    agent = WebSocket("/support/ovi_ovi/qa")
    agent.send({"type": "first_connect", "password": AGENT_PASSWORD})
    login = json.loads(agent.receive())
    assert login["password_status"] is True, login

    visitor = WebSocket("/item/a01/chat")
    visitor.send({"type": "first_connect"})
    dialog = json.loads(visitor.receive())
    assert "dialog_index" in dialog and "client_token" in dialog, dialog

    # The agent search probes the agent, then hands it the dialog.
    message = agent.receive()
    while message == "__test__":
        message = agent.receive()
    created = json.loads(message)
    assert created == {"type": "creat_chat", "dialog_index": dialog["dialog_index"],
                       "item_id": "a01"}, created

    visitor.send({"type": "chat", "keyword": "发货", "msg": "什么时候发货？"})
    relayed = json.loads(agent.receive())
    assert relayed == {"type": "chat", "dialog_index": dialog["dialog_index"],
                       "msg": "什么时候发货？", "auto_answer": "两天内发货"}, relayed

    agent.send({"type": "chat", "dialog_index": dialog["dialog_index"], "msg": "今天就发"})
    assert visitor.receive() == "今天就发"
    agent.close()
    visitor.close()


def log_text(store):
    logs = os.path.join(store, "商店配置", "logs")
    names = sorted(os.listdir(logs)) if os.path.isdir(logs) else []
    return "".join(open(os.path.join(logs, n), encoding="utf-8", newline="").read() for n in names)


SYSTEM_DLLS = {"bcrypt.dll", "kernel32.dll", "msvcrt.dll", "mswsock.dll", "shell32.dll",
               "ws2_32.dll", "advapi32.dll", "user32.dll", "ole32.dll"}


def check_executable(exe):
    """Windowed, the manifest built in, and nothing to install beside it."""
    data = open(exe, "rb").read()
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    assert data[pe:pe + 4] == b"PE\0\0", "not a PE executable"
    subsystem = struct.unpack_from("<H", data, pe + 24 + 68)[0]
    assert subsystem == 2, f"subsystem {subsystem}, not the windowed kind (2)"
    assert b'level="asInvoker"' in data, "the manifest does not ask for asInvoker"
    assert re.search(rb"<longPathAware[^>]*>true</longPathAware>", data), \
        "the manifest does not declare long-path awareness"
    dump = subprocess.run(["x86_64-w64-mingw32-objdump", "-p", exe], capture_output=True,
                          text=True, check=True).stdout
    dlls = {line.split(":", 1)[1].strip().lower() for line in dump.splitlines()
            if "DLL Name:" in line}
    assert dlls and dlls <= SYSTEM_DLLS, f"needs DLLs beyond the system's: {dlls - SYSTEM_DLLS}"


def inside_namespace(exe, work):
    check_executable(exe)
    subprocess.run(["ip", "link", "set", "lo", "up"], check=True)
    store = os.path.join(work, "店铺")
    bin_dir = make_store(store)
    shutil.copy(exe, os.path.join(bin_dir, "selvod.exe"))
    exe = os.path.join(bin_dir, "selvod.exe")
    env = wine_env(work)

    run = Selvod(exe, work, env, streams=True)
    try:
        run.wait_serving()
        log = log_text(store)
        assert log.count(START_RECORD) == 1, f"no start record in the daily log: {log!r}"
        assert "\r\r\n" not in log, "log lines must end in one CR LF"
        check_pages(store)
        check_windows_names()
        check_chat()
        # Each tab goes through its own opener process; wait until both have been called.
        opened_path = os.path.join(work, "opened.txt")
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline and (
                not os.path.exists(opened_path) or len(open(opened_path).read().split()) < 2):
            time.sleep(0.2)
        # The agent's record follows the relay, so it may land a moment after the visitor
        # has the text.
        deadline = time.monotonic() + 30
        while "|客服发言|" not in log_text(store) and time.monotonic() < deadline:
            time.sleep(0.2)
        log = log_text(store)
        assert "|访客发言|" in log and "|客服发言|" in log, f"chat records missing: {log!r}"
    finally:
        run.end()
    out = open(run.out_path, "rb").read().decode().replace("\r\n", "\n")
    assert out == "请访问:\nhttp://localhost/\nhttp://localhost/support/ovi_ovi\n", repr(out)
    # Two opener processes may finish in either order; the order itself is checked natively.
    opened = sorted(open(os.path.join(work, "opened.txt")).read().split())
    assert opened == ["http://localhost/", "http://localhost/support/ovi_ovi"], opened

    # Without standard streams the start output goes nowhere and the shop still serves.
    starts = log_text(store).count(START_RECORD)
    run = Selvod(exe, work, env, streams=False)
    try:
        run.wait_serving()
        assert get("/")[0] == 200
        assert log_text(store).count(START_RECORD) == starts + 1
    finally:
        run.end()
    # Started through a link from another folder, it still finds the store of its own file.
    elsewhere = os.path.join(work, "elsewhere")
    shutil.rmtree(elsewhere, ignore_errors=True)
    os.makedirs(elsewhere)
    os.symlink(exe, os.path.join(elsewhere, "selvod.exe"))
    run = Selvod(os.path.join(elsewhere, "selvod.exe"), work, env, streams=True)
    try:
        run.wait_serving()
        assert log_text(store).count(START_RECORD) == starts + 2
    finally:
        run.end()
    print("smoke: selvod.exe served pages and chat under wine")
    return 0


SELVOD_EXE = ""


def main():
    global SELVOD_EXE
    exe, work = (os.path.abspath(a) for a in sys.argv[1:3])
    SELVOD_EXE = exe
    if len(sys.argv) > 3 and sys.argv[3] == "--inside":
        return inside_namespace(exe, work)
    if not os.path.exists(exe):
        if shutil.which("x86_64-w64-mingw32-g++-posix") is None:
            print("smoke: skipped, the mingw-w64 toolchain is not installed")
            return 77
        print(f"smoke: {exe} is missing", file=sys.stderr)
        return 1
    os.makedirs(work, exist_ok=True)
    for name in ("opened.txt", "stdout.txt"):
        if os.path.exists(os.path.join(work, name)):
            os.remove(os.path.join(work, name))
    unshare = ["unshare", "--net"] if os.geteuid() == 0 else \
        ["unshare", "--user", "--map-root-user", "--net"]
    return subprocess.run([*unshare, sys.executable, __file__, exe, work, "--inside"],
                          timeout=900).returncode


if __name__ == "__main__":
    sys.exit(main())
