"""What the browser tests share: whether a browser can run, whether the page was built,
and a headless Chromium driven through Selenium."""
import http.server
import os


def find_browser():
    """The reason no browser can run, or None."""
    for path in ("/usr/bin/chromium", "/usr/bin/chromedriver"):
        if not os.access(path, os.X_OK):
            return "%s is not installed (Debian packages chromium, chromium-driver)" % path
    try:
        import selenium  # noqa: F401
    except ImportError:
        return "python3-selenium is not installed"
    return None


def missing_page():
    """The reason there is nothing to test because the page was not built, or None."""
    web_dir = os.environ.get("TIVAL_WEB_DIR", "")
    for name in ("tival.html", "tival.js", "tival.wasm"):
        if not os.path.isfile(os.path.join(web_dir, name)):
            return "no %s in TIVAL_WEB_DIR=%r: build the page with `make web`" % (name, web_dir)
    return None


def start_browser(profile, downloads=None, window_size=None):
    """A headless Chromium with its own profile folder; downloads go to `downloads`."""
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    arguments = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + profile]
    if window_size is not None:
        arguments.append("--window-size=%d,%d" % window_size)
    for argument in arguments:
        options.add_argument(argument)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    if downloads is not None:
        driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                               {"behavior": "allow", "downloadPath": downloads})
    return driver


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    def log_message(self, *args):
        pass
