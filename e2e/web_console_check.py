#!/usr/bin/python3
"""The web console in a real browser, against a host that has just backed up
the demonstration's recorders:

    web_console_check.py URL DEMO_FOLDER

The overview must list every recorder of Host.ini as logged in, the page must
keep to its Content-Security-Policy, and the log must filter by server and by
text. The calendar must mark each recorder's backed-up hours and not a night
hour. The day's pieces must list every recorder and one must play (its
currentTime advances). Screenshots land in DEMO_FOLDER (web-overview.png,
web-piece.png, web-log.png).
Exits with 77 when Debian's chromium, chromium-driver or python3-selenium is
missing."""
import os
import sys
import time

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


def main():
    url, folder = sys.argv[1], sys.argv[2]
    if not (os.path.exists("/usr/bin/chromium") and os.path.exists("/usr/bin/chromedriver")):
        print("chromium or chromium-driver is missing: the browser check is skipped", file=sys.stderr)
        sys.exit(77)
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1400,1000",
                     "--user-data-dir=" + os.path.join(folder, "chromium-profile")):
        options.add_argument(argument)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    browser = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
    try:
        browser.get(url)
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

        # The calendar: the day's planned hours green for each recorder, a
        # night hour not.
        CALENDAR_HOURS = """
            const [server, hour] = arguments;
            const canvas = document.querySelector('#calendar canvas[data-server="' + server + '"]');
            if (!canvas) return null;
            const g = canvas.getContext('2d');
            const held = [];
            for (let y = 14; y < canvas.height; y += 14) {
              const p = g.getImageData(78 + hour * 14 + 7, y + 7, 1, 1).data;
              held.push(p[1] > 140 && p[0] < 100);
            }
            return held;"""
        for name, hour in (("Front gate", 8), ("Yard", 8), ("Depot", 8)):
            held = wait_for("the calendar of " + name,
                            lambda: browser.execute_script(CALENDAR_HOURS, name, hour))
            assert any(held), (name, hour, held)
            assert not any(browser.execute_script(CALENDAR_HOURS, name, 3)), (name, "night hour held")

        # Pieces of the day: every recorder has some; a plain MP4 one plays.
        pieces = wait_for("the day's pieces",
                          lambda: browser.find_elements(By.CSS_SELECTOR, "#pieces tbody tr"))
        owners = {row.find_elements(By.TAG_NAME, "td")[1].text for row in pieces}
        assert set(RECORDERS) <= owners, owners
        browser.find_element(By.CSS_SELECTOR, "#pieces button.play").click()
        wait_for("the piece playing",
                 lambda: browser.execute_script(
                     "const v = document.getElementById('player'); return v.currentTime > 0.5 && !v.error;"))
        browser.execute_script("document.getElementById('player').scrollIntoView()")
        browser.save_screenshot(os.path.join(folder, "web-piece.png"))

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

        blocked = [entry["message"] for entry in browser.get_log("browser")
                   if "Content Security Policy" in entry["message"] or entry["level"] == "SEVERE"]
        assert not blocked, blocked
    finally:
        browser.quit()
    print("web console: every recorder shown, the log filters, the page keeps to its policy")


if __name__ == "__main__":
    main()
