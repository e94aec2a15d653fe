"""The web service's own conveniences in the host's window: its notifications at the tray,
copy buttons that reach the clipboard, and the window coming back by itself when the service
starts after the host."""

import http.server
import re
import shutil
import socket
import threading
import time
from urllib.parse import unquote

import pytest

from conftest import TITLE, Program, click_in_window, wait_for
from test_host import choose, mapped, tray_icon, visible_windows

# One button over the page's whole upper part, so that a click at a fixed point of the window
# hits it; what the page sees goes back to its own site as /report?....
PAGE = """<!doctype html><html><head><meta charset='utf-8'><title>%s</title></head>
<body style='margin:0;background:#fff'>
<button id='act' style='position:fixed;left:0;top:0;width:100%%;height:300px'>act</button>
<script>
const report = (what) => fetch('/report?' + encodeURIComponent(what));
const act = {
  notify: () => Notification.requestPermission().then(p => {
    report('permission=' + p);
    // Late enough for the test to hide the window first.
    if (p === 'granted') setTimeout(() => {
      const n = new Notification('新的申请', {body: '有人申请了你的任务'});
      n.onclick = () => report('clicked');
    }, 3000);
  }),
  copy: () => navigator.clipboard.writeText(document.title + ' 复制 copy-42').then(
      () => report('copied'), e => report('copy-refused-' + e.name)),
  read: () => navigator.clipboard.readText().then(
      t => report('read=' + t), e => report('read-refused-' + e.name)),
};
// The clipboard page's first click reads, the next ones copy.
let clicks = 0;
act.clipboard = () => (clicks++ ? act.copy() : act.read());
document.getElementById('act').onclick = act[location.pathname.slice(1)] || (() => {});
report('shown=' + location.pathname);
</script></body></html>""" % TITLE


class Service:
    """The web service stand-in: PAGE at any path, or at /hop a page's own move to `hop_to`, or
    at /go a redirect to `redirect_to` (each "~" in it this server's port), and a record of the
    requests for pages and of the page's reports."""

    def __init__(self, port=0, hop_to=None, redirect_to=None):
        self.requests = []
        self.times = []
        service = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                service.requests.append(self.path)
                service.times.append(time.monotonic())
                if redirect_to and self.path == "/go":
                    self.send_response(302)
                    self.send_header("Location", redirect_to.replace("~", str(service.port)))
                    self.send_header("Content-Length", "0")
                    self.end_headers()
                    return
                if hop_to and self.path == "/hop":
                    body = "<script>location.href = %r</script>" % hop_to
                else:
                    body = PAGE
                data = body.encode()
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(data)))
                self.end_headers()
                self.wfile.write(data)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
        self.port = self.server.server_address[1]
        self.url = "http://127.0.0.1:%d" % self.port
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def reports(self):
        return [unquote(r.split("?", 1)[1]) for r in self.requests if r.startswith("/report?")]

    def pages(self):
        return [r for r in self.requests if not r.startswith("/report?") and r != "/favicon.ico"]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


@pytest.fixture
def services():
    made = []

    def make(**kwargs):
        s = Service(**kwargs)
        made.append(s)
        return s

    yield make
    for s in made:
        s.close()


def unused_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def click_page(host, window, service):
    """A real click on the page's button, once the page has shown itself."""
    wait_for(lambda: any(r.startswith("shown=") for r in service.reports()), 30,
             what="the page")
    click_in_window(host, window, 300, 150)


def balloon(host, known):
    """A window of the host that was not there before: the tray's message."""
    return next(iter(visible_windows(host) - known), None)


def test_site_notification_shows_at_tray_and_click_brings_window_back(start_host, services,
                                                                      artefacts):
    site = services()
    host = start_host(site.url + "/notify")
    window = host.wait_visible()
    tray_icon(host)
    click_page(host, window, site)
    wait_for(lambda: "permission=granted" in site.reports(), 20, what="the permission")
    choose(host, "隐藏窗口")
    wait_for(lambda: not mapped(host, window), 10, what="the window to hide")
    known = visible_windows(host)
    message = wait_for(lambda: balloon(host, known), 20, what="the tray's message")
    info = host.x("xwininfo", "-id", message).stdout
    mx, my = (int(v) for v in re.search(
        r"Absolute upper-left X:\s+(-?\d+).*?Absolute upper-left Y:\s+(-?\d+)", info, re.S).groups())
    width = int(re.search(r"Width:\s+(\d+)", info).group(1))
    height = int(re.search(r"Height:\s+(\d+)", info).group(1))
    host.x("import", "-window", "root", str(artefacts / "notification-at-tray.png"))
    # A balloon with the title over the body: taller than the icon's one-line tooltip.
    assert height >= 50, (width, height)
    assert not mapped(host, window)
    host.x("xdotool", "mousemove", str(mx + width // 2), str(my + height // 2),
           "click", "1")
    wait_for(lambda: mapped(host, window), 10, what="the window to come back")
    wait_for(lambda: "clicked" in site.reports(), 10, what="the page to hear of the click")
    # The same page, not reloaded.
    assert site.pages() == ["/notify"]


def test_other_origin_is_denied_notifications(start_host, services):
    other = services()
    site = services(hop_to=other.url + "/notify")
    host = start_host(site.url + "/hop")
    window = host.wait_visible()
    known = visible_windows(host)
    click_page(host, window, other)
    wait_for(lambda: any(r.startswith("permission=") for r in other.reports()), 20,
             what="the permission")
    assert other.reports().count("permission=denied") == 1
    time.sleep(4)  # when the page would have shown its notification
    assert balloon(host, known) is None


# A server address that redirects to another host: the page finally shown is the service's, and
# may notify. Names under localhost reach this machine without DNS (the engine resolves them
# itself): www.site.localhost and a.site.localhost are two hosts of the site site.localhost,
# while 127.0.0.1 is a site of its own, the service's only through the redirect.
@pytest.mark.parametrize("start", ["http://a.site.localhost:~/go", "http://127.0.0.1:~/go"],
                         ids=["another_host_of_the_site", "from_an_ip_address"])
def test_notification_granted_where_the_server_address_redirects(start_host, services, start):
    site = services(redirect_to="http://www.site.localhost:~/notify")
    host = start_host(start.replace("~", str(site.port)))
    window = host.wait_visible()
    click_page(host, window, site)
    wait_for(lambda: [r for r in site.reports() if r.startswith("permission=")], 20,
             what="the permission")
    assert [r for r in site.reports() if r.startswith("permission=")] == ["permission=granted"]
    assert site.pages() == ["/go", "/notify"]


@pytest.mark.skipif(not shutil.which("xclip"), reason="needs xclip (scripts/install-deps)")
def test_copy_button_writes_the_clipboard_and_reading_is_refused(start_host, services,
                                                                 tmp_path):
    site = services()
    host = start_host(site.url + "/clipboard")
    window = host.wait_visible()
    # Something the person copied elsewhere, which the page must not read. xclip keeps it
    # until another program takes the clipboard over.
    words = tmp_path / "copied-elsewhere.txt"
    words.write_bytes(b"private words")
    owner = Program(["xclip", "-quiet", "-i", "-selection", "clipboard", words],
                    tmp_path / "logs", env=host.env)
    try:
        wait_for(lambda: host.x("xclip", "-o", "-selection", "clipboard",
                                check=False).stdout == "private words", 10,
                 what="xclip to hold the clipboard", programs=[owner])
        copy_and_check(host, window, site)
    finally:
        owner.end()


def copy_and_check(host, window, site):
    click_page(host, window, site)
    wait_for(lambda: [r for r in site.reports() if r.startswith("read")], 20,
             what="the read's outcome")
    assert [r for r in site.reports() if r.startswith("read")] == \
        ["read-refused-NotAllowedError"]

    click_page(host, window, site)
    wait_for(lambda: "copied" in site.reports(), 20, what="the copy")
    assert wait_for(lambda: (lambda text: text if text != "private words" else None)(
        host.x("xclip", "-o", "-selection", "clipboard", check=False).stdout), 10,
        what="the clipboard to change") == TITLE + " 复制 copy-42"


def test_window_shows_the_service_once_it_starts_after_the_host(start_host, services):
    port = unused_port()
    host = start_host("http://127.0.0.1:%d" % port)
    # The engine's error page ends the first load; the window shows it.
    host.wait_visible()
    failed_by = time.monotonic()
    time.sleep(2)
    site = services(port=port)
    shown = wait_for(lambda: [r for r in site.reports() if r.startswith("shown=")], 20,
                     what="the service's page without any action")
    assert shown == ["shown=/"]
    assert site.pages() == ["/"]
    # The host waited its pause of 5 s after the failure (seen here a little late).
    assert site.times[0] - failed_by > 3.5
