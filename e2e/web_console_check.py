#!/usr/bin/python3
"""The web console in a real browser, against a host that has just backed up
the demonstration's recorders:

    web_console_check.py URL DEMO_FOLDER FINGERPRINT USER PASSWORD_FILE

The console is served over TLS: the certificate it serves must be the one
whose SHA-256 fingerprint the host printed. Off loopback (or with the login
forced) nothing but the login page may be served before a login; a wrong
password is refused, and after five the login waits (429, Retry-After) even
for the right password. Once logged in, a stop and a start of a recorder and
a verify of the day are done and logged with the account's name.
The overview must list every recorder of Host.ini as logged in, the page must
keep to its Content-Security-Policy, and the log must filter by server and by
text. The calendar must mark each recorder's backed-up hours and not a night
hour, a missed piece and pieces copied offsite: the demonstration has
neither (every planned piece lands, and no store is configured), so one
missed piece and the offsite copy of one channel's morning are written into
the configuration database first, as the engine and the upload worker write
them. The day's pieces must list every recorder, and a plain MP4 piece and a
piece behind the stream header (remuxed by the console) must each play (its
currentTime advances). Screenshots land in DEMO_FOLDER (web-login-refused.png,
web-login-limited.png, web-overview.png, web-actions.png, web-calendar.png,
web-piece.png, web-remuxed-piece.png, web-log.png).
Exits with 77 when Debian's chromium, chromium-driver or python3-selenium is
missing."""
import glob
import hashlib
import json
import os
import sqlite3
import ssl
import subprocess
import sys
import time
import urllib.error
import urllib.parse
import urllib.request

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
except ImportError:
    print("python3-selenium is missing: the browser check is skipped", file=sys.stderr)
    sys.exit(77)

RECORDERS = ["Front gate", "Yard", "Depot"]
WAIT_S = 30


def wait_for(what, check):
    end = time.monotonic() + WAIT_S
    while True:
        value = check()
        if value:
            return value
        if time.monotonic() > end:
            raise AssertionError("timed out waiting for " + what)
        time.sleep(0.2)


def server_rows(browser):
    rows = {}
    for row in browser.find_elements(By.CSS_SELECTOR, "#servers tbody tr"):
        rows[row.get_attribute("data-server")] = [c.text for c in row.find_elements(By.TAG_NAME, "td")]
    return rows


def log_rows(browser):
    return [[c.text for c in row.find_elements(By.TAG_NAME, "td")]
            for row in browser.find_elements(By.CSS_SELECTOR, "#log tbody tr")]


# The missed piece: the yard's parking at 15:00, an hour nothing was planned.
MISSED = ("Yard", 1, "Parking", 15)
# The channel whose morning pieces are marked copied offsite.
COPIED = ("Front gate", "Entrance", 8)


def mark_missing_and_copied(folder):
    """Writes the missed piece and the copied pieces; returns the day."""
    program = os.path.join(folder, "bin")
    databases = glob.glob(os.path.join(program, "**", "AutoBackup.db"), recursive=True)
    assert len(databases) == 1, databases
    days = sorted(os.listdir(os.path.join(folder, "disks", "D", "_VIDEO_BACKUP_")))
    day = days[-1]
    # The queue's table as the engine makes it, through its own command.
    subprocess.run([os.path.join(program, "recolta-ctl"), "--folder", program, "offsite", "status"],
                   check=True, stdout=subprocess.DEVNULL)
    db = sqlite3.connect(databases[0], timeout=10)
    with db:
        server, channel, name, hour = MISSED
        db.execute("create table if not exists missedpieces(devsvrname char(48), channel integer,"
                   " channelname char(32), piece char(64), starttime integer, endtime integer,"
                   " cell integer, reason char(64), tries integer, nexttry integer,"
                   " primary key(devsvrname, channel, piece))")
        # Its next try lies far ahead: no pass takes it up while the browser looks.
        db.execute("insert or replace into missedpieces values(?, ?, ?, ?, 0, 0, 0, ?, 3, ?)",
                   (server, channel, name, "%s%02d0000-%s%02d1000-2.mp4" % (day, hour, day, hour),
                    "playback refused", 1 << 40))
        server, channel, hour = COPIED
        copied = 0
        for drive in ("D", "E"):
            for path in glob.glob(os.path.join(folder, "disks", drive, "_VIDEO_BACKUP_", day, server,
                                               channel, "%s%02d*.mp4" % (day, hour))):
                name = os.path.basename(path)
                local = "%s:\\_VIDEO_BACKUP_\\%s\\%s\\%s\\%s" % (drive, day, server, channel, name)
                db.execute("insert or replace into offsitequeue (path, objectkey, day, size, state, sha256)"
                           " values (?, ?, ?, ?, 1, 'copied')",
                           (local, "demo/_VIDEO_BACKUP_/%s/%s/%s/%s" % (day, server, channel, name), day,
                            os.path.getsize(path)))
                copied += 1
        assert copied > 0, "no piece of %s / %s at %d" % (server, channel, hour)
    db.close()
    return day


# The colours of one hour of a channel's picture, newest day first: its
# middle and its foot, as [r, g, b].
CALENDAR_HOUR = """
    const [server, channel, hour] = arguments;
    const selector = '#calendar canvas[data-server="' + server + '"]' +
      (channel ? '[data-channel="' + channel + '"]' : '');
    const canvas = document.querySelector(selector);
    if (!canvas) return null;
    const cell = Number(canvas.dataset.cell), label = Number(canvas.dataset.label);
    const top = Number(canvas.dataset.top);
    const g = canvas.getContext('2d');
    const days = [];
    for (let y = top; y + cell <= canvas.height; y += cell) {
      const x = label + hour * cell + Math.floor(cell / 2);
      const middle = g.getImageData(x, y + Math.floor(cell / 2) - 2, 1, 1).data;
      const foot = g.getImageData(x, y + cell - 4, 1, 1).data;
      days.push([[middle[0], middle[1], middle[2]], [foot[0], foot[1], foot[2]]]);
    }
    return days;"""


def green(rgb):
    return rgb[1] > 140 and rgb[0] < 100 and rgb[2] < 120


def red(rgb):
    return rgb[0] > 180 and rgb[1] < 90


def blue(rgb):
    return rgb[2] > 180 and rgb[0] < 90


def served_fingerprint(url):
    """The SHA-256 of the certificate the console serves, and the PEM of it."""
    parts = urllib.parse.urlsplit(url)
    pem = ssl.get_server_certificate((parts.hostname, parts.port))
    digest = hashlib.sha256(ssl.PEM_cert_to_DER_cert(pem)).hexdigest().upper()
    return ":".join(digest[i:i + 2] for i in range(0, len(digest), 2)), pem


def status_of(url, path, pem):
    """The status of a GET without a session, over a connection that trusts
    only the pinned certificate (its name need not be the address's)."""
    context = ssl.create_default_context(cadata=pem)
    context.check_hostname = False
    try:
        with urllib.request.urlopen(urllib.parse.urljoin(url, path), context=context) as answer:
            return answer.status
    except urllib.error.HTTPError as error:
        return error.code


def log_in(browser, user, password):
    form = wait_for("the login form", lambda: browser.find_elements(By.ID, "login"))[0]
    for name, value in (("user", user), ("password", password)):
        field = form.find_element(By.NAME, name)
        field.clear()
        field.send_keys(value)
    form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()


def login_error(browser):
    element = browser.find_element(By.ID, "login-error")
    return element.text if element.is_displayed() else ""


def check_login(browser, url, folder, pem, user, password):
    """Before a login only the login page; a wrong password refused, then
    limited; the right one let in once the wait is over."""
    parts = urllib.parse.urlsplit(url)
    loopback = parts.hostname.startswith("127.")
    for path, closed in (("/api/overview", 401), ("/api/log", 401), ("/assets/console.js", 401),
                         ("/login", 200), ("/api/session", 200)):
        status = status_of(url, path, pem)
        assert status == closed, (path, status)
    browser.get(url)
    wait_for("the login page", lambda: browser.current_url.endswith("/login"))
    assert not browser.find_elements(By.ID, "servers"), "the console's page shown without a login"
    log_in(browser, user, "not the password")
    wait_for("the wrong password refused", lambda: login_error(browser) == "Wrong user or password.")
    browser.save_screenshot(os.path.join(folder, "web-login-refused.png"))
    for _ in range(4):
        log_in(browser, user, "still not the password")
        wait_for("another refusal", lambda: "Wrong" in login_error(browser))
    log_in(browser, user, password)
    limited = wait_for("the login limited",
                       lambda: (lambda t: t if t.startswith("Too many failed logins") else None)(login_error(browser)))
    browser.save_screenshot(os.path.join(folder, "web-login-limited.png"))
    wait_s = int(limited.split("try again in ")[1].split(" ")[0])
    time.sleep(wait_s + 0.5)
    log_in(browser, user, password)
    wait_for("the console after the login", lambda: browser.find_elements(By.ID, "servers"))
    wait_for("the account shown", lambda: browser.find_element(By.ID, "account-name").text == user)
    print("web console: " + ("loopback with the login forced" if loopback else parts.hostname + ", not loopback") +
          ": only the login page before a login, a wrong password refused, then limited")


def check_actions(browser, folder, user):
    """A stop and a start of Yard and a verify of the day, each answered and
    logged with the account."""
    form = browser.find_element(By.ID, "action-form")
    wait_for("the recorders to act on", lambda: "Yard" in [o.get_attribute("value") for o in
                                                          form.find_elements(By.TAG_NAME, "option")])
    Select(form.find_element(By.NAME, "server")).select_by_value("Yard")
    result = browser.find_element(By.ID, "action-result")
    form.find_element(By.CSS_SELECTOR, "button[value=stop]").click()
    wait_for("Yard stopped", lambda: result.text == "stop Yard: backup stopped")
    form.find_element(By.CSS_SELECTOR, "button[value=start]").click()
    wait_for("Yard's start answered", lambda: result.text.startswith("start Yard: ") and "..." not in result.text)
    day = wait_for("a day with pieces", lambda: [o.get_attribute("value") for o in browser.find_elements(
        By.CSS_SELECTOR, "#piece-day select option")])[0]
    form.find_element(By.NAME, "day").send_keys(day)
    form.find_element(By.CSS_SELECTOR, "button[value=verify]").click()
    wait_for("the day verified", lambda: result.text.startswith("verify Yard: " + day + " Yard: ")
             and "none damaged" in result.text)
    browser.execute_script("document.getElementById('actions').scrollIntoView()")
    browser.save_screenshot(os.path.join(folder, "web-actions.png"))
    # The log says who did it.
    log = browser.find_element(By.ID, "log-filter")
    log.find_element(By.NAME, "q").send_keys("Web Console: stop Yard by " + user)
    log.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
    wait_for("the stop in the log with the account",
             lambda: any("Web Console: stop Yard by " + user + ": backup stopped" in row[4]
                         for row in log_rows(browser)))
    log.find_element(By.NAME, "q").clear()
    log.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
    print("web console: a stop, a start and a verify done after the login, logged with " + user)


def main():
    url, folder, fingerprint, user = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
    with open(sys.argv[5], encoding="utf-8") as file:
        password = file.read().strip()
    served, pem = served_fingerprint(url)
    assert served == fingerprint, ("the console serves another certificate", served, fingerprint)
    if not (os.path.exists("/usr/bin/chromium") and os.path.exists("/usr/bin/chromedriver")):
        print("chromium or chromium-driver is missing: the browser check is skipped", file=sys.stderr)
        sys.exit(77)
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1400,1000",
                     "--user-data-dir=" + os.path.join(folder, "chromium-profile")):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    day = mark_missing_and_copied(folder)
    # Its certificate is self-signed: pinned above by its fingerprint.
    options.set_capability("acceptInsecureCerts", True)
    browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        check_login(browser, url, folder, pem, user, password)
        rows = wait_for("every recorder in the overview",
                        lambda: (lambda r: r if all(n in r for n in RECORDERS) else None)(server_rows(browser)))
        for name in RECORDERS:
            assert rows[name][1] == "logged in", (name, rows[name])
            assert rows[name][3] != "-", (name, "no day", rows[name])
            assert int(rows[name][8]) > 0, (name, "no piece done", rows[name])
        # The overview refreshes itself: its stamp changes without a reload.
        first = browser.find_element(By.ID, "updated").text
        wait_for("a refreshed overview", lambda: browser.find_element(By.ID, "updated").text != first)
        assert browser.find_elements(By.CSS_SELECTOR, "#drives .drive progress"), "no drive use shown"
        browser.save_screenshot(os.path.join(folder, "web-overview.png"))
        check_actions(browser, folder, user)

        # The calendar: the day's planned hours green for each recorder, a
        # night hour not; the missed piece red, the copied pieces with a blue
        # foot.
        for name, hour in (("Front gate", 8), ("Yard", 8), ("Depot", 8)):
            colours = wait_for("the calendar of " + name,
                               lambda: browser.execute_script(CALENDAR_HOUR, name, "", hour))
            assert any(green(middle) for middle, _ in colours), (name, hour, colours)
            night = browser.execute_script(CALENDAR_HOUR, name, "", 3)
            assert not any(green(middle) for middle, _ in night), (name, "night hour held", night)
        server, _, channel, hour = MISSED
        missed = wait_for("the missed piece", lambda: browser.execute_script(CALENDAR_HOUR, server, channel, hour))
        assert red(missed[0][0]), (server, channel, hour, missed)
        server, channel, hour = COPIED
        copied = browser.execute_script(CALENDAR_HOUR, server, channel, hour)
        assert green(copied[0][0]) and blue(copied[0][1]), (server, channel, hour, copied)
        held_only = browser.execute_script(CALENDAR_HOUR, "Yard", "Entrance", 8)
        assert green(held_only[0][0]) and not blue(held_only[0][1]), ("Yard", held_only)
        browser.execute_script("document.getElementById('calendar').parentElement.scrollIntoView()")
        browser.save_screenshot(os.path.join(folder, "web-calendar.png"))

        # Pieces of the day: every recorder has some; a plain MP4 one plays.
        pieces = wait_for("the day's pieces",
                          lambda: browser.find_elements(By.CSS_SELECTOR, "#pieces tbody tr"))
        owners = {row.find_elements(By.TAG_NAME, "td")[1].text for row in pieces}
        assert set(RECORDERS) <= owners, owners
        for selector, shot in (("#pieces button.play.remuxed", "web-remuxed-piece.png"),
                               ("#pieces button.play:not(.remuxed)", "web-piece.png")):
            browser.execute_script("const v = document.getElementById('player');"
                                   " v.removeAttribute('src'); v.load();")
            button = browser.find_element(By.CSS_SELECTOR, selector)
            browser.execute_script("arguments[0].scrollIntoView()", button)
            button.click()
            wait_for("the piece playing (" + selector + ")",
                     lambda: browser.execute_script(
                         "const v = document.getElementById('player');"
                         " return v.currentSrc && v.currentTime > 0.5 && !v.error;"))
            browser.execute_script("document.getElementById('player').scrollIntoView()")
            browser.save_screenshot(os.path.join(folder, shot))

        # The log, all servers first, then one server, then one server's text.
        wait_for("log rows", lambda: len(log_rows(browser)) > 0)
        servers = {row[2] for row in log_rows(browser)}
        assert "Yard" in servers and "Front gate" in servers, servers
        form = browser.find_element(By.ID, "log-filter")
        form.find_element(By.NAME, "server").send_keys("Yard")
        form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        wait_for("only Yard's rows",
                 lambda: (lambda r: r and all(row[2] == "Yard" for row in r))(log_rows(browser)))
        form.find_element(By.NAME, "q").send_keys("Download Success")
        form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        wait_for("only Yard's finished downloads",
                 lambda: (lambda r: r and all(row[2] == "Yard" and "Download Success" in row[4]
                                              for row in r))(log_rows(browser)))
        Select(form.find_element(By.NAME, "level")).select_by_value("2")
        form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        wait_for("no error rows of finished downloads", lambda: len(log_rows(browser)) == 0)
        browser.find_element(By.NAME, "q").clear()
        Select(form.find_element(By.NAME, "level")).select_by_value("")
        form.find_element(By.CSS_SELECTOR, "button[type=submit]").click()
        wait_for("Yard's rows again", lambda: len(log_rows(browser)) > 0)
        browser.save_screenshot(os.path.join(folder, "web-log.png"))

        # The refusals the check asked for are the only failed loads.
        asked = ("/api/login - Failed to load resource: the server responded with a status of 401",
                 "/api/login - Failed to load resource: the server responded with a status of 429",
                 "/api/actions/start - Failed to load resource: the server responded with a status of 409")
        blocked = [entry["message"] for entry in browser.get_log("browser")
                   if "Content Security Policy" in entry["message"]
                   or (entry["level"] == "SEVERE" and not any(a in entry["message"] for a in asked))]
        assert not blocked, blocked
    finally:
        browser.quit()
    print("web console: every recorder shown, the calendar marks held, missed and copied hours of " + day +
          ", pieces play plain and remuxed, the log filters, the page keeps to its policy")


if __name__ == "__main__":
    main()
