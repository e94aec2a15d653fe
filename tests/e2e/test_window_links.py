"""The main window as a person meets it: links that ask for a new window (clicked, middle
clicked, Ctrl clicked, window.open), attachments, a page's window.close() and a page process
that dies, also on the answer to a form; the real host under Xvfb, the system's browser played
by a fake xdg-open."""

import http.server
import os
import re
import signal
import sys
import threading
import time
import urllib.parse

import pytest

from conftest import TITLE, click_in_window, process_alive, renderers, wait_for

OTHER = "https://elsewhere.example"

# Each element a block of its own at a fixed place, so that a real click can find it.
LINKS_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>%(title)s</title>
<style>body{margin:0;background:#fff} .b{position:absolute;left:0;width:400px;height:44px;
display:block;background:#eee}</style></head><body>
<a class=b id=other_blank style="top:0" target=_blank href="%(other)s/blank?a=1">other</a>
<a class=b id=other_ctrl style="top:50px" href="%(other)s/ctrl">ctrl</a>
<button class=b id=other_open style="top:100px"
  onclick="window.open('%(other)s/open')">open</button>
<a class=b id=custom style="top:150px" target=_blank href="x-custom://do/this">custom</a>
<a class=b id=script style="top:200px" target=_blank href="javascript:alert(1)">script</a>
<a class=b id=file style="top:250px" target=_blank href="file:///etc/hostname">file</a>
<a class=b id=attachment style="top:300px" href="/file?name=%(hostile)s">attachment</a>
<a class=b id=same_blank style="top:350px" target=_blank href="/same-blank">same</a>
<a class=b id=same_middle style="top:400px" href="/same-middle">middle</a>
<button class=b id=close style="top:450px" onclick="window.close();fetch('/report?closed')">
  close</button>
<a class=b id=sub_blank style="top:500px" target=_blank href="%(sub)s/sub-blank">sub</a>
<p style="position:absolute;top:570px" id=path>%(path)s</p>
</body></html>"""

ROWS = {"other_blank": 22, "other_ctrl": 72, "other_open": 122, "custom": 172, "script": 222,
        "file": 272, "attachment": 322, "same_blank": 372, "same_middle": 422, "close": 472,
        "sub_blank": 522, "ad": 630}

# The links page at /popups: beside its links, a page that asks for new windows by itself, from
# a timer (another site, its own site, an attachment, a link it clicks itself), and a frame of
# another site (an advertisement) that does the same, and whose button a person may click. Each
# says when it has been drawn (two animation frames), from when a click reaches it.
POPUPS = """<script>
requestAnimationFrame(() => requestAnimationFrame(() => fetch('/report?drawn')));
setTimeout(() => fetch('/report?timers').then(() => {
  window.open('%(other)s/timer-open');
  window.open('/timer-same');
  window.open('/file?name=timer.txt');
  const a = document.createElement('a');
  a.href = '%(other)s/timer-link'; a.target = '_blank'; document.body.appendChild(a); a.click();
}), 100);
</script>
<iframe src="%(ads)s/ad" style="position:absolute;left:0;top:600px;width:400px;height:60px;
  border:0"></iframe>"""

AD_PAGE = """<!doctype html><html><body style="margin:0">
<button style="position:fixed;left:0;top:0;width:100%%;height:100%%"
  onclick="window.open('%(other)s/ad-click')">ad</button>
<script>
requestAnimationFrame(() => requestAnimationFrame(() => fetch('/report?ad-drawn')));
setTimeout(() => fetch('/report?ad-timers').then(() => {
  window.open('%(other)s/ad-timer');
  window.open('%(site)s/ad-same');
}), 100);
</script></body></html>"""

# A suggested file name with folder parts and a name that Windows keeps for a device.
HOSTILE = "../../CON.txt"


class LinksSite:
    """The web service's stand-in: the links page at every path and host (a link of it goes to
    pay.site.localhost, a sub-domain of the site under localhost that the engine resolves to
    loopback itself), attachments at /file."""

    def __init__(self):
        self.requests = []
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def do_GET(self):
                site.requests.append(self.path)
                if self.path.startswith("/file?"):
                    name = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)["name"][0]
                    body = b"attachment body\n" * 100
                    self.send_response(200)
                    self.send_header("Content-Type", "application/octet-stream")
                    self.send_header("Content-Disposition", "attachment; filename*=UTF-8''%s"
                                     % urllib.parse.quote(name, safe=""))
                elif self.path.startswith("/report?"):
                    body = b""
                    self.send_response(204)
                elif self.path == "/ad":
                    body = (AD_PAGE % {"other": OTHER, "site": site.url}).encode()
                    self.send_response(200)
                    self.send_header("Content-Type", "text/html; charset=utf-8")
                else:
                    port = self.server.server_address[1]
                    sub = "http://pay.site.localhost:%d" % port
                    body = (LINKS_PAGE % {"title": TITLE, "other": OTHER, "path": self.path,
                                          "hostile": urllib.parse.quote(HOSTILE, safe=""),
                                          "sub": sub}).encode()
                    if self.path == "/popups":
                        body = body.replace(b"</body>", (POPUPS % {
                            "other": OTHER, "ads": "http://ads.localhost:%d" % port}).encode()
                            + b"</body>")
                    self.send_response(200)
                    self.send_header("Content-Type", "text/html; charset=utf-8")
                    self.send_header("Cache-Control", "no-store")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def count(self, path):
        return self.requests.count(path)

    def close(self):
        self.server.shutdown()
        self.server.server_close()


RECORDER = """#!%s
import os, sys
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "handed-over.txt"), "a") as f:
    f.write("%%s %%s\\n" %% (os.path.basename(sys.argv[0]), " ".join(sys.argv[1:])))
""" % sys.executable


@pytest.fixture
def links_site():
    s = LinksSite()
    yield s
    s.close()


@pytest.fixture
def system_browser(tmp_path, monkeypatch):
    """A fake xdg-open first on PATH, and a fake browser in BROWSER, both recording what they
    are given; the host started afterwards inherits them."""
    folder = tmp_path / "fake-bin"
    folder.mkdir()
    for name in ("xdg-open", "browser"):
        program = folder / name
        program.write_text(RECORDER)
        program.chmod(0o755)
    monkeypatch.setenv("PATH", "%s:%s" % (folder, os.environ.get("PATH", "")))
    monkeypatch.setenv("BROWSER", str(folder / "browser"))
    record = folder / "handed-over.txt"
    return lambda: record.read_text().splitlines() if record.exists() else []


def click(host, window, element, button="1", modifier=None):
    info = host.x("xwininfo", "-id", window).stdout
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    host.x("xdotool", "mousemove", str(x + 100), str(y + ROWS[element]))
    if modifier:
        host.x("xdotool", "keydown", modifier, "click", button, "keyup", modifier)
    else:
        host.x("xdotool", "click", button)


def host_windows(host):
    out = host.x("xdotool", "search", "--onlyvisible", "--pid", str(host.proc.pid), "--name", "",
                 check=False).stdout
    return set(out.split())


def test_new_window_requests_stay_in_place_or_go_to_the_browser(
        start_host, links_site, system_browser, artefacts):
    host = start_host(links_site.url)
    window = host.wait_visible()
    wait_for(lambda: links_site.count("/") == 1, 10, what="the start page")
    time.sleep(1.0)
    windows = host_windows(host)

    # Another site: to the system's browser, by a link with target=_blank, a Ctrl click and
    # window.open; the window stays on its page.
    click(host, window, "other_blank")
    wait_for(lambda: len(system_browser()) == 1, 15, what="the first hand-over")
    click(host, window, "other_ctrl", modifier="ctrl")
    wait_for(lambda: len(system_browser()) == 2, 15, what="the Ctrl click's hand-over")
    click(host, window, "other_open")
    wait_for(lambda: len(system_browser()) == 3, 15, what="window.open's hand-over")
    # Schemes that are neither the site nor the web: nothing opens anywhere.
    for element in ("custom", "script", "file"):
        click(host, window, element)
    # The same site in place, in the same window: a link with target=_blank, then a middle
    # click.
    click(host, window, "same_blank")
    wait_for(lambda: links_site.count("/same-blank") == 1, 15, what="the same-site page")
    time.sleep(1.0)
    click(host, window, "same_middle", button="2")
    wait_for(lambda: links_site.count("/same-middle") == 1, 15, what="the middle-clicked page")
    time.sleep(1.5)
    host.x("import", "-window", "root", str(artefacts / "window-links.png"))

    assert system_browser() == ["xdg-open %s/blank?a=1" % OTHER, "xdg-open %s/ctrl" % OTHER,
                                "xdg-open %s/open" % OTHER]
    assert [p for p in links_site.requests if p != "/favicon.ico"] == \
        ["/", "/same-blank", "/same-middle"]
    assert host_windows(host) == windows, "a window of its own opened"
    assert host.proc.poll() is None


def test_a_popup_without_a_click_opens_nothing(start_host, links_site, system_browser):
    # The page and its advertisement (a frame of another site) each ask for windows from a
    # timer as they load: to another site, to the service's own, for an attachment. Nothing
    # opens: no browser, no page in the window, no download. What a person then clicks, in the
    # frame or in the page, opens as ever.
    host = start_host(links_site.url + "/popups")
    window = host.wait_visible()

    def waited(what, predicate):
        try:
            wait_for(predicate, 15, what=what)
        except AssertionError as e:
            raise AssertionError("%s; the browser was handed %r, the site asked for %r"
                                 % (e, system_browser(), links_site.requests)) from None
    waited("the page's and the frame's timers, and their first frames",
           lambda: all(links_site.count("/report?" + what) for what in
                       ("timers", "ad-timers", "drawn", "ad-drawn")))
    windows = host_windows(host)
    click(host, window, "ad")
    waited("the click in the frame's hand-over",
           lambda: "xdg-open %s/ad-click" % OTHER in system_browser())
    click(host, window, "other_blank")
    waited("the click in the page's hand-over",
           lambda: "xdg-open %s/blank?a=1" % OTHER in system_browser())
    assert system_browser() == ["xdg-open %s/ad-click" % OTHER, "xdg-open %s/blank?a=1" % OTHER]
    asked = [p for p in links_site.requests if p != "/favicon.ico"]
    assert asked[0] == "/popups" and sorted(asked[1:]) == [
        "/ad", "/report?ad-drawn", "/report?ad-timers", "/report?drawn", "/report?timers"], asked
    downloads = host.home / "Downloads"
    assert not downloads.exists() or not list(downloads.iterdir()), list(downloads.iterdir())
    assert host_windows(host) == windows, "a window of its own opened"


def test_link_to_another_host_of_the_service_site_opens_in_place(start_host, links_site,
                                                                 system_browser):
    # The service at www.site.localhost; its link with target=_blank to pay.site.localhost, a
    # host of the same registrable domain, stays in the window, where the login is.
    host = start_host(links_site.url.replace("127.0.0.1", "www.site.localhost"))
    window = host.wait_visible()
    wait_for(lambda: links_site.count("/") == 1, 10, what="the start page")
    time.sleep(1.0)
    windows = host_windows(host)
    click(host, window, "sub_blank")
    wait_for(lambda: links_site.count("/sub-blank") == 1, 15, what="the sub-domain's page")
    time.sleep(1.0)
    assert system_browser() == []
    assert host_windows(host) == windows, "a window of its own opened"


def test_attachment_saved_in_the_download_folder_with_a_message(
        start_host, links_site, system_browser, artefacts):
    host = start_host(links_site.url)
    window = host.wait_visible()
    downloads = host.home / "Downloads"
    downloads.mkdir()
    (downloads / "_CON.txt").write_text("already here")
    time.sleep(1.0)
    windows = host_windows(host)
    click(host, window, "attachment")
    wait_for(lambda: (downloads / "_CON (1).txt").exists(), 20, what="the saved attachment")
    # The tray's message pops up as a small window of its own beside the tray.
    message = wait_for(lambda: host_windows(host) - windows, 10, what="the tray's message")
    host.x("import", "-window", "root", str(artefacts / "download-message.png"))
    assert len(message) == 1
    assert sorted(p.name for p in downloads.iterdir()) == ["_CON (1).txt", "_CON.txt"]
    assert (downloads / "_CON (1).txt").read_bytes() == b"attachment body\n" * 100
    assert (downloads / "_CON.txt").read_text() == "already here"
    assert not list(host.home.parent.glob("CON*")), "the name left the download folder"
    assert system_browser() == []


def test_page_cannot_close_the_window(start_host, links_site):
    host = start_host(links_site.url)
    window = host.wait_visible()
    time.sleep(1.0)
    click(host, window, "close")
    wait_for(lambda: links_site.count("/report?closed") == 1, 15, what="the page's close")
    time.sleep(1.5)
    assert host.proc.poll() is None
    assert host.main_window(visible_only=True) == window


def test_killed_page_process_reloads_three_times_a_minute(start_host, links_site):
    host = start_host(links_site.url)
    window = host.wait_visible()
    wait_for(lambda: links_site.count("/") == 1, 10, what="the start page")
    time.sleep(1.0)
    geometry = host.x("xwininfo", "-id", window).stdout
    for death in range(1, 5):
        pid, = wait_for(lambda: renderers(host), 15, what="the page process")
        os.kill(pid, signal.SIGKILL)
        wait_for(lambda: not process_alive(pid), 10, what="the page process to end")
        if death <= 3:
            wait_for(lambda: links_site.count("/") == death + 1, 15, what="the reload")
        else:
            time.sleep(4.0)
            assert links_site.count("/") == 4, "a fourth death within a minute reloaded"
    assert host.proc.poll() is None
    assert host.main_window(visible_only=True) == window
    assert host.x("xwininfo", "-id", window).stdout == geometry


# The start page: a button over the page's upper part that sends an application by POST. Every
# page reports to its own site how it came, as the server wrote it in.
FORM_PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>%(title)s</title></head>
<body style="margin:0;background:#fff">
<form method="post" action="/apply"><input type="hidden" name="task" value="7">
<button style="position:fixed;left:0;top:0;width:100%%;height:300px">apply</button></form>
<p>%(came)s</p><script>fetch('/report?' + encodeURIComponent(%(came)r))</script></body></html>"""


class FormSite:
    """The web service's stand-in for a form: the start page's form posts to /apply, whose
    answer to a GET is `get_status`; requests are recorded as "METHOD path"."""

    def __init__(self, get_status):
        self.requests = []
        site = self

        class Handler(http.server.BaseHTTPRequestHandler):
            def log_message(self, *args):
                pass

            def answer(self, status, came):
                if status == 200:
                    body = (FORM_PAGE % {"title": TITLE, "came": came}).encode()
                else:
                    body = b"<!doctype html><p>only the form"
                self.send_response(status)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Cache-Control", "no-store")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def do_GET(self):
                site.requests.append("GET " + self.path)
                if self.path.startswith("/report?") or self.path == "/favicon.ico":
                    self.send_response(204)
                    self.end_headers()
                elif self.path == "/apply":
                    self.answer(get_status, "GET /apply")
                else:
                    self.answer(200, "GET " + self.path)

            def do_POST(self):
                length = int(self.headers.get("Content-Length", 0))
                site.requests.append("POST %s %s" % (self.path, self.rfile.read(length).decode()))
                self.answer(200, "POST " + self.path)

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def pages(self):
        """The pages the window showed, in order, as each reported itself."""
        return [urllib.parse.unquote(r.split("?", 1)[1]) for r in self.requests
                if r.startswith("GET /report?")]

    def close(self):
        self.server.shutdown()
        self.server.server_close()


@pytest.mark.parametrize("get_status, shown_again", [
    # The answer's address also answers a plain load: the window shows it again, unposted.
    (200, "GET /apply"),
    # It takes only the form: the window shows the start page.
    (405, "GET /"),
], ids=["answer_loaded_afresh", "start_page"])
def test_killed_page_process_never_sends_the_form_again(start_host, get_status, shown_again):
    site = FormSite(get_status)
    try:
        host = start_host(site.url)
        window = host.wait_visible()
        wait_for(lambda: site.pages() == ["GET /"], 20, what="the start page")
        # A person's click on the button.
        click_in_window(host, window, 300, 150)
        wait_for(lambda: site.pages() == ["GET /", "POST /apply"], 20, what="the form's answer")

        pid, = wait_for(lambda: renderers(host), 15, what="the page process")
        os.kill(pid, signal.SIGKILL)
        wait_for(lambda: not process_alive(pid), 10, what="the page process to end")
        wait_for(lambda: site.pages()[2:] == [shown_again], 20, what="the page shown again")
        time.sleep(2.0)  # a second post, or another load, would have come by now
        assert [r for r in site.requests if r.startswith("POST")] == ["POST /apply task=7"]
        assert site.pages() == ["GET /", "POST /apply", shown_again]
        assert site.requests.count("GET /apply") == 1
        assert host.main_window(visible_only=True) == window
    finally:
        site.close()

