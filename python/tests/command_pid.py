"""The command's PID written in Python: the controller of the tests and of bench/python_closed_loop.py."""


class Pid:
    """The command's PID, its arithmetic term by term in the same order."""

    def __init__(self, kp, ki, kd, sample_time, setpoint, bias, lower, upper, measure):
        self.kp, self.ki, self.kd, self.sample_time = kp, ki, kd, sample_time
        self.setpoint, self.bias, self.lower, self.upper, self.measure = setpoint, bias, lower, upper, measure
        self.integral, self.previous = 0.0, None

    def __call__(self, t, outputs):
        # Read as a Python float: on the numpy.float64 that outputs[i] gives, the arithmetic
        # below is NumPy's scalar arithmetic, and the call takes twice as long.
        y = outputs.item(self.measure)
        error = self.setpoint - y
        derivative = -self.kd * (y - self.previous) / self.sample_time if self.previous is not None else 0.0
        summed = self.integral + self.ki * self.sample_time * error
        unlimited = self.bias + self.kp * error + summed + derivative
        command, winding_up = unlimited, False
        if unlimited > self.upper:
            command, winding_up = self.upper, error > 0.0
        elif unlimited < self.lower:
            command, winding_up = self.lower, error < 0.0
        if not winding_up:
            self.integral = summed
        self.previous = y
        return {"rotor_e_cmd": command}


def example_pid():
    """The settings of the example's [inputs.rotor_e_cmd]."""
    return Pid(kp=0.3, ki=0.1, kd=0.2, sample_time=0.02, setpoint=10.0, bias=6.0, lower=0.0, upper=9.5, measure=0)
