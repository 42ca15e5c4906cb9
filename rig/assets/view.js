// The rig's live view: the layout first, then the stream of states (server-sent
// events, reconnected by the browser when lost), drawn as the rig and as plots.
// window.rigView holds what is shown, for whoever checks the page.
"use strict";

const view = (window.rigView = { connected: false, events: 0, state: null, drawing: {} });
const WINDOW_SECONDS = 10;

function signal(name, unit) {
  return { name, unit, samples: [] };
}

async function start() {
  const layout = await (await fetch("/layout")).json();
  view.layout = layout;
  document.getElementById("title").textContent = `${layout.title} (${layout.block})`;
  const signals = [
    ...layout.outputs.map((o) => signal(o.name, o.unit)),
    ...layout.inputs.map((i) => signal(i.name, i.unit)),
  ];
  const plots = signals.map(addPlot);
  addCommandControls(layout.inputs);
  const rotorAngles = [0, 0];
  let last = null;

  const render = (state) => {
    view.state = state;
    view.events += 1;
    const values = [...state.y, ...state.u];
    signals.forEach((s, i) => {
      while (s.samples.length && s.samples[s.samples.length - 1][0] > state.t) s.samples.pop();  // played back
      s.samples.push([state.t, values[i]]);
      while (s.samples.length > 1 && s.samples[0][0] < state.t - WINDOW_SECONDS) s.samples.shift();
    });
    if (last !== null && state.t > last) {
      // Rotors drawn turning at a rate the eye can follow: a fixed fraction of their speed.
      rotorAngles[0] += 0.02 * (state.y[2] || 0) * (state.t - last);
      rotorAngles[1] += 0.02 * (state.y[3] || 0) * (state.t - last);
    }
    last = state.t;
    draw(layout.block, state, rotorAngles);
    plots.forEach((plot, i) => drawPlot(plot, signals[i], state.t));
    showStatus(state);
  };
  if (layout.log) return play(await (await fetch("/log")).json(), render);

  const events = new EventSource("/events");
  events.onopen = () => setConnected(true);
  events.onerror = () => setConnected(false);
  events.onmessage = (message) => render(JSON.parse(message.data));
}

// A finished run's log, played at real time from the slider's position.
function play(log, render) {
  document.getElementById("controls").hidden = true;
  document.getElementById("player").hidden = false;
  document.getElementById("connection").textContent = "log";
  const slider = document.getElementById("slider");
  const button = document.getElementById("play");
  slider.max = String(log.time.length - 1);
  const show = (row) => {
    slider.value = String(row);
    view.row = row;
    render({ t: log.time[row], y: log.y[row], u: [], paused: !view.playing, tripped: false, log: true });
  };
  // The row at or before time t.
  const rowAt = (t) => {
    let lo = 0, hi = log.time.length - 1;
    while (lo < hi) {
      const mid = Math.ceil((lo + hi) / 2);
      if (log.time[mid] <= t) lo = mid; else hi = mid - 1;
    }
    return lo;
  };
  let clock = null;
  const step = (now) => {
    if (!view.playing) return;
    const t = log.time[view.row] + (clock === null ? 0 : (now - clock) / 1000);
    clock = now;
    const row = rowAt(t);
    show(row);
    if (row === log.time.length - 1) {
      view.playing = false;
      button.textContent = "Play";
      return;
    }
    requestAnimationFrame(step);
  };
  button.onclick = () => {
    view.playing = !view.playing;
    button.textContent = view.playing ? "Pause" : "Play";
    clock = null;
    if (view.playing) requestAnimationFrame(step);
  };
  slider.oninput = () => show(Number(slider.value));
  view.playing = false;
  show(0);
}

function setConnected(up) {
  view.connected = up;
  const element = document.getElementById("connection");
  element.textContent = up ? "connected" : "reconnecting";
  element.className = up ? "up" : "down";
}

function post(query) {
  return fetch(`/control?${query}`, { method: "POST" });
}

function addCommandControls(inputs) {
  document.getElementById("pause").onclick = () => post("action=pause");
  document.getElementById("resume").onclick = () => post("action=resume");
  document.getElementById("restart").onclick = () => post("action=restart");
  const holder = document.getElementById("commands");
  inputs.forEach((input, i) => {
    const label = document.createElement("label");
    label.textContent = `${input.name} (${input.unit}) `;
    const field = document.createElement("input");
    field.type = "number";
    field.step = "any";
    field.id = `command-${input.name}`;
    const button = document.createElement("button");
    button.type = "button";
    button.textContent = "Set";
    button.id = `set-${input.name}`;
    button.onclick = () => {
      const value = Number(field.value);
      if (field.value !== "" && Number.isFinite(value)) post(`action=set&input=${i}&value=${value}`);
    };
    label.append(field, button);
    holder.append(label);
  });
}

function showStatus(state) {
  const ms = (s) => (s === null ? "-" : `${(s * 1e3).toFixed(3)} ms`);
  document.getElementById("clock").textContent = `t = ${state.t.toFixed(2)} s${state.paused ? " (paused)" : ""}`;
  if (state.log) return;
  document.getElementById("lateness").textContent =
    `lateness: largest ${ms(state.lateness.largest)}, mean ${ms(state.lateness.mean)}, ` +
    `missed deadlines ${state.lateness.missed}; lockstep round trip: largest ${ms(state.roundTrip.largest)}`;
  const watchdog = document.getElementById("watchdog");
  watchdog.textContent = state.tripped ? "watchdog tripped: safe values in force" : "";
  watchdog.className = state.tripped ? "tripped" : "";
}

function addPlot(s) {
  const holder = document.createElement("div");
  holder.className = "plot";
  const canvas = document.createElement("canvas");
  canvas.width = 480;
  canvas.height = 90;
  canvas.id = `plot-${s.name}`;
  holder.append(canvas);
  document.getElementById("plots").append(holder);
  return canvas;
}

function drawPlot(canvas, s, now) {
  const g = canvas.getContext("2d");
  g.clearRect(0, 0, canvas.width, canvas.height);
  const finite = s.samples.filter(([, v]) => Number.isFinite(v));
  let lo = Math.min(...finite.map(([, v]) => v));
  let hi = Math.max(...finite.map(([, v]) => v));
  if (!(hi > lo)) [lo, hi] = [lo - 1, hi + 1];
  const x = (t) => ((t - (now - WINDOW_SECONDS)) / WINDOW_SECONDS) * canvas.width;
  const y = (v) => canvas.height - 14 - ((v - lo) / (hi - lo)) * (canvas.height - 28);
  g.strokeStyle = "#2b6cb0";
  g.beginPath();
  finite.forEach(([t, v], i) => (i === 0 ? g.moveTo(x(t), y(v)) : g.lineTo(x(t), y(v))));
  g.stroke();
  g.fillStyle = "#222";
  g.font = "12px sans-serif";
  const latest = finite.length ? finite[finite.length - 1][1] : NaN;
  g.fillText(`${s.name} [${s.unit}]  ${latest.toPrecision(5)}`, 4, 12);
  g.fillText(`${hi.toPrecision(4)}`, canvas.width - 60, 12);
  g.fillText(`${lo.toPrecision(4)}`, canvas.width - 60, canvas.height - 2);
}

const rad = (deg) => (deg * Math.PI) / 180;

function draw(block, state, rotorAngles) {
  const canvas = document.getElementById("drawing");
  const g = canvas.getContext("2d");
  g.clearRect(0, 0, canvas.width, canvas.height);
  g.lineWidth = 2;
  g.font = "13px sans-serif";
  if (block === "TAVIRON") drawTwinRotor(g, state.y, rotorAngles);
  if (block === "PELDRASK") drawArmPendulum(g, state.y);
}

function stop(g, cx, cy, length, deg, up) {
  g.strokeStyle = "#b00";
  g.beginPath();
  g.moveTo(cx, cy);
  g.lineTo(cx + length * Math.cos(rad(deg)), cy - (up ? 1 : -1) * length * Math.sin(rad(deg)));
  g.stroke();
}

function rotor(g, x, y, angle, radius) {
  g.strokeStyle = "#555";
  g.beginPath();
  g.arc(x, y, radius, 0, 2 * Math.PI);
  g.stroke();
  g.strokeStyle = "#2b6cb0";
  g.beginPath();
  g.moveTo(x - radius * Math.cos(angle), y - radius * Math.sin(angle));
  g.lineTo(x + radius * Math.cos(angle), y + radius * Math.sin(angle));
  g.stroke();
}

// Side view: the beam at its elevation between the stops at +-45 degrees;
// top view: the beam at its azimuth between the stops at +-120 degrees.
function drawTwinRotor(g, y, rotorAngles) {
  const [elevation, azimuth] = y;
  const L = 120;
  let cx = 170, cy = 170;
  g.fillStyle = "#222";
  g.fillText(`elevation ${elevation.toFixed(2)} deg`, 20, 20);
  stop(g, cx, cy, L + 20, 45, true);
  stop(g, cx, cy, L + 20, -45, true);
  const ex = cx + L * Math.cos(rad(elevation)), ey = cy - L * Math.sin(rad(elevation));
  g.strokeStyle = "#222";
  g.beginPath();
  g.moveTo(cx - 0.6 * L * Math.cos(rad(elevation)), cy + 0.6 * L * Math.sin(rad(elevation)));
  g.lineTo(ex, ey);
  g.stroke();
  rotor(g, ex, ey, rotorAngles[0], 18);
  view.drawing = { elevationDeg: elevation, azimuthDeg: azimuth, beamEnd: [ex, ey] };

  cx = 470;
  g.fillStyle = "#222";
  g.fillText(`azimuth ${azimuth.toFixed(2)} deg`, 340, 20);
  stop(g, cx, cy, L + 20, 90 + 120, true);
  stop(g, cx, cy, L + 20, 90 - 120, true);
  const ax = cx + L * Math.cos(rad(90 + azimuth)), ay = cy - L * Math.sin(rad(90 + azimuth));
  g.strokeStyle = "#222";
  g.beginPath();
  g.moveTo(cx, cy);
  g.lineTo(ax, ay);
  g.stroke();
  rotor(g, cx, cy, rotorAngles[1], 14);
  view.drawing.azimuthEnd = [ax, ay];
}

// Top view: the arm at its angle; front view: the pendulum (-90 degrees hanging).
function drawArmPendulum(g, y) {
  const [arm, pendulum] = y;
  const L = 110;
  g.fillStyle = "#222";
  g.fillText(`arm ${arm.toFixed(2)} deg`, 20, 20);
  let cx = 170, cy = 170;
  const ax = cx + L * Math.cos(rad(arm)), ay = cy - L * Math.sin(rad(arm));
  g.strokeStyle = "#222";
  g.beginPath();
  g.moveTo(cx, cy);
  g.lineTo(ax, ay);
  g.stroke();

  cx = 470;
  cy = 120;
  g.fillText(`pendulum ${pendulum.toFixed(2)} deg`, 340, 20);
  const px = cx + L * Math.cos(rad(pendulum)), py = cy - L * Math.sin(rad(pendulum));
  g.beginPath();
  g.moveTo(cx, cy);
  g.lineTo(px, py);
  g.stroke();
  g.fillStyle = "#2b6cb0";
  g.beginPath();
  g.arc(px, py, 10, 0, 2 * Math.PI);
  g.fill();
  view.drawing = { armDeg: arm, pendulumDeg: pendulum, bob: [px, py] };
}

start();
