"""The live view of plantsim serve --http in headless Chromium: the page loads and draws the rig as the
run goes, its controls reach the rig, and a lost stream is reconnected. Loopback only, bounded in time."""
import io
import math
import os
import re
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

webdriver = pytest.importorskip("selenium.webdriver")
from selenium.webdriver.chrome.service import Service  # noqa: E402
from selenium.webdriver.common.by import By  # noqa: E402

PIL = pytest.importorskip("PIL.Image")

SOURCE = Path(os.environ["PLANTSIM_SOURCE_DIR"])
PLANTSIM = os.environ["PLANTSIM_EXECUTABLE"]
TWIN_ROTOR = SOURCE / "examples" / "rig" / "twin_rotor_elevation_rig.toml"
PENDULUM = SOURCE / "examples" / "rig" / "arm_pendulum_rig.toml"
BOUND = 30  # s


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Rig:
    """plantsim serve in real time with the live view on `port`."""

    def __init__(self, scenario, port, *arguments):
        self.process = subprocess.Popen(
            [PLANTSIM, "serve", scenario, "--udp", "127.0.0.1:0", "--http", f"127.0.0.1:{port}", *arguments],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.ready = threading.Event()
        self.udp = None
        threading.Thread(target=self._read, daemon=True).start()
        assert self.ready.wait(BOUND)

    def _read(self):
        for line in self.process.stderr:
            if "serving udp" in line:
                self.udp = int(re.search(r"127\.0\.0\.1:(\d+)", line).group(1))
            if "live view on" in line:
                self.ready.set()
        self.ready.set()

    def end(self):
        self.process.terminate()
        return self.process.wait(BOUND)


@pytest.fixture
def browser():
    options = webdriver.ChromeOptions()
    for argument in ["--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1300,900"]:
        options.add_argument(argument)
    options.binary_location = "/usr/bin/chromium"
    driver = webdriver.Chrome(options=options, service=Service("/usr/bin/chromedriver"))
    driver.set_script_timeout(BOUND)
    yield driver
    driver.quit()


def until(check, what, seconds=BOUND):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = check()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError(f"not within {seconds} s: {what}")


def view(browser):
    return browser.execute_script("return window.rigView")


def canvas_pixel(browser, x, y):
    """The colour of the screenshot at (x, y) of the drawing's canvas."""
    origin = browser.execute_script(
        "const r = document.getElementById('drawing').getBoundingClientRect(); return [r.left, r.top]")
    shot = PIL.open(io.BytesIO(browser.get_screenshot_as_png())).convert("RGB")
    return shot.getpixel((round(origin[0] + x), round(origin[1] + y)))


def test_the_drawing_follows_the_run_and_pause_reaches_the_rig(browser):
    port = free_port()
    rig = Rig(TWIN_ROTOR, port, "--speed", "1", "--stop-time", "60")
    controller = subprocess.Popen([sys.executable, SOURCE / "examples" / "rig" / "pid_client.py",
                                   "--port", str(rig.udp)], stdout=subprocess.DEVNULL)
    try:
        browser.get(f"http://127.0.0.1:{port}/")
        assert "TAVIRON" in browser.find_element(By.ID, "title").text
        # The PID lifts the beam off its lower stop at -45 degrees.
        until(lambda: view(browser)["state"] and view(browser)["state"]["y"][0] > -30, "the beam rising")
        browser.find_element(By.ID, "pause").click()
        paused = until(lambda: view(browser)["state"]["paused"] and view(browser), "the rig paused")
        time.sleep(0.3)
        held = view(browser)
        assert held["state"]["t"] == paused["state"]["t"]  # the rig holds its hit while paused

        elevation = held["state"]["y"][0]
        assert held["drawing"]["elevationDeg"] == elevation
        ex, ey = held["drawing"]["beamEnd"]
        assert math.isclose(ex, 170 + 120 * math.cos(math.radians(elevation)), abs_tol=1e-9)
        assert math.isclose(ey, 170 - 120 * math.sin(math.radians(elevation)), abs_tol=1e-9)
        # In the screenshot: the beam's dark line halfway out, the background elsewhere.
        mx, my = 170 + 60 * math.cos(math.radians(elevation)), 170 - 60 * math.sin(math.radians(elevation))
        assert max(canvas_pixel(browser, mx, my)) < 120
        assert canvas_pixel(browser, 170, 300) == (255, 255, 255)

        browser.find_element(By.ID, "resume").click()
        until(lambda: view(browser)["state"]["t"] > held["state"]["t"] + 0.2, "the run going on")
    finally:
        controller.terminate()
        controller.wait(BOUND)
        rig.end()


def test_a_command_set_on_the_page_reaches_the_block(browser):
    port = free_port()
    rig = Rig(TWIN_ROTOR, port, "--speed", "1", "--stop-time", "60")
    try:
        browser.get(f"http://127.0.0.1:{port}/")
        field = until(lambda: browser.find_elements(By.ID, "command-rotor_e_cmd"), "the command field")[0]
        field.send_keys("8.5")
        browser.find_element(By.ID, "set-rotor_e_cmd").click()
        until(lambda: view(browser)["state"]["u"] == [8.5], "the command in force")
        # The rotor speeds up under it: the block got it.
        until(lambda: view(browser)["state"]["y"][2] > 100, "the elevation rotor turning")
    finally:
        rig.end()


def test_the_pendulum_is_drawn_where_it_hangs(browser):
    port = free_port()
    rig = Rig(PENDULUM, port, "--speed", "1", "--stop-time", "60")
    try:
        browser.get(f"http://127.0.0.1:{port}/")
        drawn = until(lambda: view(browser)["drawing"].get("bob") and view(browser)["drawing"], "the pendulum")
        assert math.isclose(drawn["pendulumDeg"], -90, abs_tol=1e-3)  # at rest, to the solver's tolerance
        assert [round(c, 2) for c in drawn["bob"]] == [470, 230]
        assert canvas_pixel(browser, 470, 230) == (0x2B, 0x6C, 0xB0)
    finally:
        rig.end()


def test_a_lost_stream_is_reconnected(browser):
    port = free_port()
    rig = Rig(TWIN_ROTOR, port, "--speed", "1", "--stop-time", "60")
    browser.get(f"http://127.0.0.1:{port}/")
    until(lambda: view(browser)["connected"] and view(browser)["events"] > 3, "the stream")
    rig.end()
    until(lambda: not view(browser)["connected"], "the page seeing the loss")
    assert browser.find_element(By.ID, "connection").text == "reconnecting"
    rig = Rig(TWIN_ROTOR, port, "--speed", "1", "--stop-time", "60")
    try:
        seen = view(browser)["events"]
        until(lambda: view(browser)["connected"] and view(browser)["events"] > seen + 3, "the stream again")
        assert browser.find_element(By.ID, "connection").text == "connected"
    finally:
        rig.end()


def test_plantsim_view_plays_a_finished_run_with_a_slider(browser, tmp_path):
    csv = tmp_path / "pid.csv"
    subprocess.run([PLANTSIM, "run", SOURCE / "examples" / "twin_rotor_pid_elevation.toml", "--stop-time", "3",
                    "--states", "-o", csv], check=True, timeout=BOUND)
    rows = [list(map(float, line.split(","))) for line in csv.read_text().splitlines()[1:]]
    port = free_port()
    viewer = subprocess.Popen([PLANTSIM, "view", csv, "--block", "TAVIRON", "--http", f"127.0.0.1:{port}"],
                              stderr=subprocess.PIPE, text=True)
    try:
        assert "view of" in viewer.stderr.readline()
        browser.get(f"http://127.0.0.1:{port}/")
        slider = until(lambda: browser.find_elements(By.ID, "slider"), "the slider")[0]
        until(lambda: slider.get_attribute("max") == str(len(rows) - 1), "the slider over every row")
        row = len(rows) // 2
        browser.execute_script("const s = document.getElementById('slider'); s.value = arguments[0];"
                               "s.dispatchEvent(new Event('input'));", row)
        shown = view(browser)
        assert shown["state"]["t"] == rows[row][0]
        assert shown["drawing"]["elevationDeg"] == rows[row][1]

        browser.find_element(By.ID, "play").click()
        until(lambda: view(browser)["row"] > row + 5, "playing on")
        browser.find_element(By.ID, "play").click()  # now Pause
        stopped = view(browser)["row"]
        time.sleep(0.3)
        assert view(browser)["row"] == stopped and not view(browser)["playing"]
    finally:
        viewer.terminate()
        assert viewer.wait(BOUND) == 0


def test_restart_from_the_page_begins_the_run_again(browser, tmp_path):
    port = free_port()
    csv = tmp_path / "rig.csv"
    rig = Rig(TWIN_ROTOR, port, "--speed", "4", "--stop-time", "8", "-o", csv)
    browser.get(f"http://127.0.0.1:{port}/")
    until(lambda: view(browser)["state"] and view(browser)["state"]["t"] > 2, "the run under way")
    browser.find_element(By.ID, "restart").click()
    until(lambda: view(browser)["state"]["t"] < 1, "the run from its start again")
    assert rig.process.wait(BOUND) == 0
    # The log is the last run's, from the start to the stop time.
    rows = csv.read_text().splitlines()
    assert rows[1].startswith("0,") and rows[-1].startswith("8,")
