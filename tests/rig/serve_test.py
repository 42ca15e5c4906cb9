"""plantsim serve as its users run it: the example clients (Python, C, Octave) in lockstep against the
command's PID, bad datagrams, the watchdog, a stop datagram, Ctrl-C, and what the command refuses.
Loopback only, every run bounded in time."""
import os
import signal
import socket
import subprocess
import sys
import threading
import time
from pathlib import Path

import pytest

SOURCE = Path(os.environ["PLANTSIM_SOURCE_DIR"])
PLANTSIM = os.environ["PLANTSIM_EXECUTABLE"]
C_CLIENT = os.environ.get("PLANTSIM_RIG_C_CLIENT")
RIG_SCENARIO = SOURCE / "examples" / "rig" / "twin_rotor_elevation_rig.toml"
PID_SCENARIO = SOURCE / "examples" / "twin_rotor_pid_elevation.toml"
sys.path.insert(0, str(SOURCE / "examples" / "rig"))
import pid_client  # noqa: E402  (the example's protocol and PID, as a client of the test)

BOUND = 60  # s: no run of this file takes nearly as long


class Serve:
    """A running `plantsim serve`, its port read from the line it prints at start."""

    def __init__(self, *arguments, host="127.0.0.1"):
        bound = f"[{host}]:0" if ":" in host else f"{host}:0"
        self.process = subprocess.Popen([PLANTSIM, "serve", *map(str, arguments), "--udp", bound],
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.lines = []
        self.ready = threading.Event()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        assert self.ready.wait(BOUND), "no 'serving' line"
        serving = next(line for line in self.lines if "serving udp" in line)
        self.port = int(serving.split("serving udp ")[1].split(" ")[0].rsplit(":", 1)[1])
        self.host = host

    def _read(self):
        for line in self.process.stderr:
            self.lines.append(line)
            if "serving udp" in line:
                self.ready.set()
        self.ready.set()

    def finish(self):
        out = self.process.stdout.read()  # standard error is the reader's
        self.process.wait(BOUND)
        self.reader.join(BOUND)
        return self.process.returncode, out, "".join(self.lines)


def controller(host="127.0.0.1"):
    family = socket.AF_INET6 if ":" in host else socket.AF_INET
    s = socket.socket(family, socket.SOCK_DGRAM)
    s.settimeout(BOUND)
    return s


def reference_log(tmp_path, *settings):
    csv = tmp_path / "reference.csv"
    assignments = [a for setting in settings for a in ("--set", setting)]
    subprocess.run([PLANTSIM, "run", PID_SCENARIO, "--states", "-o", csv, *assignments], check=True, timeout=BOUND)
    return csv.read_bytes()


def python_client(rig):
    return [sys.executable, SOURCE / "examples" / "rig" / "pid_client.py", "--host", rig.host, "--port", str(rig.port)]


def octave_client(rig):
    found = subprocess.run(["octave-cli", "--norc", "--eval", "pkg load sockets"], capture_output=True)
    if found.returncode != 0:
        pytest.skip("octave-cli with the sockets package is not installed")
    return ["octave-cli", "--norc", "--no-history", SOURCE / "examples" / "rig" / "pid_client.m", str(rig.port)]


def c_client(rig):
    if not C_CLIENT:
        pytest.skip("the C client is not built")
    return [C_CLIENT, rig.host, str(rig.port)]


@pytest.mark.parametrize("client, host", [(python_client, "127.0.0.1"), (c_client, "127.0.0.1"),
                                          (octave_client, "127.0.0.1"), (python_client, "::1")],
                         ids=["python", "C", "Octave", "python over IPv6"])
def test_example_clients_in_lockstep_give_the_pid_scenarios_log_bit_for_bit(client, host, tmp_path):
    csv = tmp_path / "rig.csv"
    rig = Serve(RIG_SCENARIO, "--lockstep", "--states", "-o", csv, host=host)
    answered = subprocess.run(client(rig), capture_output=True, text=True, timeout=BOUND, check=True).stdout
    status, report, said = rig.finish()
    assert status == 0, said
    assert "answered 1001 measurements" in answered
    assert csv.read_bytes() == reference_log(tmp_path)
    assert "datagrams accepted     1002\n" in report  # the hello and 1001 answers
    assert "watchdog trips         0\n" in report


def test_lockstep_log_is_closed_loops_with_the_same_controller(tmp_path):
    """The rig scenario under plantsim.closed_loop and under the rig, the example client's PID in both."""
    plantsim = pytest.importorskip("plantsim")
    np = pytest.importorskip("numpy")
    csv = tmp_path / "rig.csv"
    rig = Serve(RIG_SCENARIO, "--lockstep", "--states", "-o", csv)
    subprocess.run(python_client(rig), capture_output=True, timeout=BOUND, check=True)
    assert rig.finish()[0] == 0

    pid = pid_client.Pid(0.3, 0.1, 0.2, 0.02, 10.0, 6.0, 0.0, 9.5)
    result = plantsim.closed_loop(plantsim.Simulation.open(str(RIG_SCENARIO)),
                                  lambda t, y: {"rotor_e_cmd": pid(y[0])}, 0.02)
    logged = np.loadtxt(csv, delimiter=",", skiprows=1)
    assert logged.shape == result.log.shape
    assert np.array_equal(logged.view(np.uint64), np.ascontiguousarray(result.log).view(np.uint64))


def test_bad_datagrams_are_counted_and_never_touch_the_run(tmp_path):
    """Before each of some answers, a bad datagram: the log is still the PID's, each bad one counted once."""
    csv = tmp_path / "rig.csv"
    rig = Serve(RIG_SCENARIO, "--lockstep", "--states", "-o", csv, "--stop-time", "1")
    s, intruder = controller(), controller()
    address = ("127.0.0.1", rig.port)
    pid = pid_client.Pid(0.3, 0.1, 0.2, 0.02, 10.0, 6.0, 0.0, 9.5)
    sequence = 1
    s.sendto(pid_client.datagram(pid_client.HELLO, sequence), address)
    bad = {
        3: lambda t: b"\x00" * 40,                                                    # malformed
        5: lambda t: pid_client.datagram(pid_client.COMMANDS, sequence + 1, t, [1.0])[:-3],  # wrong size
        7: lambda t: b"PSRG\x02\x00" + pid_client.datagram(pid_client.COMMANDS, sequence + 1, t, [1.0])[6:],
        9: lambda t: pid_client.datagram(pid_client.COMMANDS, 1, t, [9.0]),           # out of order
        11: lambda t: pid_client.datagram(pid_client.COMMANDS, sequence + 1, t - 0.02, [9.0]),  # stale
        13: lambda t: pid_client.datagram(pid_client.COMMANDS, sequence + 1, t, [float("nan")]),  # non-finite
        15: lambda t: pid_client.datagram(pid_client.COMMANDS, sequence + 1, t + 0.02, [9.0]),  # the future
        17: lambda t: pid_client.datagram(pid_client.COMMANDS, sequence + 1, t, [1.0, 2.0]),  # too many values
    }
    while True:
        kind, k, t, flags, values = pid_client.parse(s.recv(65536))
        if kind == pid_client.END:
            break
        if k in bad:
            s.sendto(bad[k](t), address)
        if k == 19:  # another controller
            intruder.sendto(pid_client.datagram(pid_client.COMMANDS, 100, t, [9.0]), address)
        sequence += 1
        s.sendto(pid_client.datagram(pid_client.COMMANDS, sequence, t, [pid(values[0])]), address)
    status, report, said = rig.finish()
    assert status == 0, said
    assert csv.read_bytes() == reference_log(tmp_path, "stop_time=1")
    assert ("datagrams dropped      malformed 2, wrong version 1, wrong size 2, out of order 1, stale 1, "
            "non-finite 1, other sender 1\n") in report
    assert "datagrams accepted     52\n" in report


def test_watchdog_drops_a_silent_controllers_command_says_so_and_resumes():
    rig = Serve(RIG_SCENARIO, "--speed", "4", "--stop-time", "2")
    s = controller()
    address = ("127.0.0.1", rig.port)
    sequence = 1
    s.sendto(pid_client.datagram(pid_client.HELLO, sequence), address)
    flagged = {}
    while True:
        kind, k, t, flags, values = pid_client.parse(s.recv(65536))
        if kind == pid_client.END:
            break
        flagged[round(t, 6)] = flags & 1
        if t < 0.5 or t >= 1.4:  # silent from 0.5 to 1.4 s of rig time, longer than the watchdog's 0.5 s
            sequence += 1
            s.sendto(pid_client.datagram(pid_client.COMMANDS, sequence, t, [7.0]), address)
    status, report, said = rig.finish()
    assert status == 0, said
    assert "watchdog: no command for" in said and "rotor_e_cmd set to its safe value 0" in said
    assert "watchdog: commands again at t =" in said
    assert "watchdog trips         1\n" in report
    assert flagged[0.4] == 0 and flagged[1.2] == 1 and flagged[2.0] == 0


def test_a_stop_datagram_ends_the_run_there_with_its_log(tmp_path):
    answered = []
    csv = tmp_path / "rig.csv"
    rig = Serve(RIG_SCENARIO, "--lockstep", "-o", csv)
    s = controller()
    address = ("127.0.0.1", rig.port)
    s.sendto(pid_client.datagram(pid_client.HELLO, 1), address)
    for sequence in range(2, 12):
        kind, k, t, flags, values = pid_client.parse(s.recv(65536))
        s.sendto(pid_client.datagram(pid_client.COMMANDS, sequence, t, [6.0]), address)
        answered.append(t)
    s.sendto(pid_client.datagram(pid_client.STOP, 12), address)
    # The measurement of the next hit may be on its way already.
    while pid_client.parse(s.recv(65536))[0] != pid_client.END:
        pass
    status, report, said = rig.finish()
    assert status == 0, said
    assert "stopped by the controller at t = 0.2" in said
    rows = csv.read_text().splitlines()
    assert rows[-1].startswith("0.2,") and answered[-1] == 0.18


def test_an_interrupted_real_time_run_keeps_its_rows_and_reports(tmp_path):
    csv = tmp_path / "rig.csv"
    rig = Serve(RIG_SCENARIO, "--speed", "1", "-o", csv)
    time.sleep(0.5)
    rig.process.send_signal(signal.SIGINT)
    status, report, said = rig.finish()
    assert status == 130, said
    assert not csv.exists()
    partial = (tmp_path / "rig.partial.csv").read_text().splitlines()
    assert partial[0].startswith("time,phi_e_deg") and len(partial) > 5
    assert "lateness               largest" in report and "missed deadlines" in report
    assert "rig.partial.csv" in said


def test_real_time_takes_the_wall_time_the_speed_gives():
    began = time.monotonic()
    rig = Serve(RIG_SCENARIO, "--speed", "2", "--stop-time", "1")
    status, report, said = rig.finish()
    assert status == 0, said
    assert time.monotonic() - began >= 0.5
    assert "hits                   51 (to t = 1)\n" in report


@pytest.mark.parametrize("arguments, message", [
    (["--udp", "0.0.0.0:0"], "'0.0.0.0:0' is not a loopback address; to serve other machines, pass --allow-remote"),
    (["--udp", "localhost:47800"], "'localhost' is not a numeric IPv4 or IPv6 address"),
    (["--udp", "::1:47800"], "an IPv6 address goes in brackets"),
    (["--udp", "127.0.0.1:70000"], "'70000' is not a port number"),
    (["--speed", "0"], "--speed 0: expected a positive number"),
    (["--speed", "2", "--lockstep"], "--speed excludes --lockstep"),
])
def test_refused_before_anything_is_bound(arguments, message):
    done = subprocess.run([PLANTSIM, "serve", RIG_SCENARIO, *arguments], capture_output=True, text=True,
                          timeout=BOUND)
    assert done.returncode == 2
    assert message in done.stderr
