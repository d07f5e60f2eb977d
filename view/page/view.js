// The page: one WebSocket to the program, the newest scan drawn on every
// animation frame, and the figures beside it. It says "ready" as soon as a
// scan has arrived, so the program sends the next one; scans that come
// faster than the page takes them are dropped by the program, never queued.
import { decodeScan, placeScan, valueAt, takeRangeThreshold, MIN_VALID_RANGE } from './decode.js';
import { TopDown, Plot } from './draw.js';

const $ = (id) => document.getElementById(id);

const LATENCIES_KEPT = 4000;

const page = {
  socket: null,
  state: 'connecting',
  paused: false,
  info: null,
  geometry: { frontStep: 384, stepsPerTurn: 1024 },
  maxRange: 0,
  pending: null,     // the newest scan not drawn yet
  shown: null,       // the scan on the screen, with its angles
  framePending: false,
  owesReady: false,  // a scan came while the tab was hidden, not yet answered
  fitted: false,
  rateWindow: [],    // [arrivalMonotonic, sequence] of recent scans
  pointer: null,     // {angle, distance?} under the pointer
};

// Figures a test or a benchmark reads through the DevTools protocol.
window.viewStats = {
  scansReceived: 0,
  scansDrawn: 0,
  latencies: [],     // ms from a block's arrival at the program to its drawing here
  drawnAt: [],       // ms since the Epoch at which each of those drawings ended
};

const topDown = new TopDown($('top-down'));
const plot = new Plot($('plot'));

function setState(state, message) {
  page.state = state;
  document.body.dataset.state = state;
  $('state').textContent = state;
  if (message !== undefined) {
    $('message').textContent = message;
    $('message').hidden = false;
  }
}

function fillReport(table, report) {
  table.replaceChildren();
  for (const [name, value] of report) {
    const row = table.insertRow();
    row.insertCell().textContent = name;
    row.insertCell().textContent = value;
  }
  if (report.length === 0) table.insertRow().insertCell().textContent = 'not reported';
}

function showInfo(info) {
  page.info = info;
  takeRangeThreshold(info);
  page.geometry = { frontStep: info.frontStep, stepsPerTurn: info.stepsPerTurn };
  const dmax = info.parameters.find(([name]) => name === 'DMAX');
  page.maxRange = dmax ? Number.parseInt(dmax[1], 10) || 0 : 0;
  $('device').textContent = `${info.device}${info.simulated ? ' (simulated sensor)' : ''} · SCIP${info.protocol === 1 ? '1.1' : '2.0'}`;
  $('request').textContent = `Steps ${info.first} to ${info.last}, grouping ${info.group}, ${info.chars} characters a value.`;
  fillReport($('version'), info.version);
  fillReport($('parameters'), info.parameters);
  fillReport($('status'), info.status);
}

function scanRate(scan) {
  const window_ = page.rateWindow;
  window_.push([scan.arrivalMonotonic, scan.sequence]);
  while (window_.length > 2 && window_[window_.length - 1][0] - window_[0][0] > 2) window_.shift();
  if (window_.length < 2) return null;
  const [t0, s0] = window_[0];
  const [t1, s1] = window_[window_.length - 1];
  return t1 > t0 ? (s1 - s0) / (t1 - t0) : null;
}

function receive(event) {
  if (typeof event.data === 'string') {
    const message = JSON.parse(event.data);
    if (message.kind === 'info') showInfo(message);
    else if (message.kind === 'lost') $('lost-reason').textContent = `block ${message.sequence}: ${message.reason}`;
    else if (message.kind === 'ended') {
      setState('ended', `${message.reason[0].toUpperCase()}${message.reason.slice(1)}. The program has ended; the last scan stays on the screen.`);
    }
    return;
  }
  const scan = decodeScan(event.data);
  // A hidden tab draws nothing: it asks for the next scan only when shown.
  if (document.hidden) page.owesReady = true;
  else page.socket.send('ready');
  ++window.viewStats.scansReceived;
  scan.rate = scanRate(scan);
  page.pending = scan;
  if (!page.paused) requestFrame();
}

function requestFrame() {
  if (page.framePending) return;
  page.framePending = true;
  requestAnimationFrame(frame);
}

function frame() {
  page.framePending = false;
  if (page.paused) return;
  if (page.pending) {
    const scan = page.pending;
    page.pending = null;
    page.shown = { scan, angles: placeScan(scan, page.geometry), drawnAt: 0 };
    const drawn = redraw();
    const done = performance.timeOrigin + performance.now();
    const stats = window.viewStats;
    ++stats.scansDrawn;
    showFigures(scan, drawn);
    stats.latencies.push(done - scan.arrivalRealtime * 1000);
    stats.drawnAt.push(done);
    for (const kept of [stats.latencies, stats.drawnAt])
      if (kept.length > LATENCIES_KEPT) kept.splice(0, kept.length - LATENCIES_KEPT);
  } else if (page.shown) {
    redraw();
  }
}

// Draws the scan on the screen again (a new scan, zoom, pan, pointer);
// returns the number of points drawn from above.
function redraw() {
  if (!page.shown) return 0;
  const { scan, angles } = page.shown;
  let farthest = 0;
  for (const r of scan.values) if (r >= MIN_VALID_RANGE && r > farthest) farthest = r;
  if (!page.fitted) {
    topDown.fit(farthest);
    page.fitted = true;
  }
  const pointer = pointerReading();
  const drawn = topDown.draw(scan, angles, pointer);
  plot.draw(scan, angles, Math.max(page.maxRange ? Math.min(page.maxRange, farthest * 1.2) : 0, farthest, 1000), pointer);
  showPointer(pointer);
  return drawn;
}

function showFigures(scan, drawn) {
  let valid = 0;
  for (const r of scan.values) if (r >= MIN_VALID_RANGE) ++valid;
  $('sequence').textContent = String(scan.sequence);
  $('scans-drawn').textContent = String(window.viewStats.scansDrawn);
  $('drawn-points').textContent = String(drawn);
  $('valid-values').textContent = String(valid);
  $('value-count').textContent = String(scan.values.length);
  $('lost').textContent = String(scan.lost);
  $('dropped').textContent = String(scan.dropped);
  $('rate').textContent = scan.rate === null ? '–' : scan.rate.toFixed(1);
}

// The scan's range at the pointer's angle, with the pointer's own place.
function pointerReading() {
  if (!page.pointer || !page.shown) return null;
  const reading = { ...page.pointer };
  const id = valueAt(page.shown.scan, page.geometry, reading.angle);
  if (id >= 0) {
    reading.step = page.shown.scan.first + id * page.shown.scan.group;
    reading.value = page.shown.scan.values[id];
    if (reading.value >= MIN_VALID_RANGE) reading.range = reading.value;
  }
  return reading;
}

function showPointer(reading) {
  const out = $('pointer');
  if (!reading) return;
  const deg = ((reading.angle * 180) / Math.PI).toFixed(1);
  let text = reading.distance !== undefined ? `Pointer ${(reading.distance / 1000).toFixed(3)} m at ${deg}°. ` : `At ${deg}°: `;
  if (reading.step === undefined) text += 'outside the scan.';
  else if (reading.range !== undefined) text += `Scan: ${(reading.range / 1000).toFixed(3)} m (step ${reading.step}).`;
  else text += `Scan: no echo (code ${reading.value}, step ${reading.step}).`;
  out.textContent = text;
}

function canvasPoint(event) {
  const box = event.currentTarget.getBoundingClientRect();
  return [event.clientX - box.left, event.clientY - box.top];
}

function pointerMoved() {
  if (page.shown) redraw();
}

function setUpControls() {
  const canvas = $('top-down');
  let drag = null;
  canvas.addEventListener('pointerdown', (event) => {
    drag = { x: event.clientX, y: event.clientY };
    try {
      canvas.setPointerCapture(event.pointerId);  // the drag goes on outside the canvas
    } catch (error) {
      // A pointer the browser does not know (a synthetic one) pans all the same.
    }
  });
  canvas.addEventListener('pointerup', () => { drag = null; });
  canvas.addEventListener('pointermove', (event) => {
    if (drag) {
      topDown.view.panX += event.clientX - drag.x;
      topDown.view.panY += event.clientY - drag.y;
      drag = { x: event.clientX, y: event.clientY };
    }
    const [px, py] = canvasPoint(event);
    topDown.layout();
    const at = topDown.world(px, py);
    page.pointer = { angle: Math.atan2(at.y, at.x), distance: Math.hypot(at.x, at.y) };
    pointerMoved();
  });
  canvas.addEventListener('pointerleave', () => { page.pointer = null; pointerMoved(); });
  canvas.addEventListener('wheel', (event) => {
    event.preventDefault();
    const [px, py] = canvasPoint(event);
    topDown.zoom(Math.exp(-event.deltaY * 0.0015), px, py);
    pointerMoved();
  }, { passive: false });
  canvas.addEventListener('dblclick', fitAgain);

  const plotCanvas = $('plot');
  plotCanvas.addEventListener('pointermove', (event) => {
    if (plot.minAngle === undefined) return;
    page.pointer = { angle: plot.angleAt(canvasPoint(event)[0]) };
    pointerMoved();
  });
  plotCanvas.addEventListener('pointerleave', () => { page.pointer = null; pointerMoved(); });

  const centre = () => [canvas.clientWidth / 2, canvas.clientHeight / 2];
  $('zoom-in').addEventListener('click', () => { topDown.zoom(1.25, ...centre()); pointerMoved(); });
  $('zoom-out').addEventListener('click', () => { topDown.zoom(0.8, ...centre()); pointerMoved(); });
  $('reset-view').addEventListener('click', fitAgain);
  $('pause').addEventListener('click', togglePause);
  document.addEventListener('keydown', (event) => {
    if (event.target instanceof HTMLButtonElement && event.key === ' ') return;
    if (event.key === ' ') { event.preventDefault(); togglePause(); }
    else if (event.key === '+' || event.key === '=') $('zoom-in').click();
    else if (event.key === '-') $('zoom-out').click();
    else if (event.key === '0') fitAgain();
  });
  new ResizeObserver(() => pointerMoved()).observe(canvas);
  document.addEventListener('visibilitychange', () => {
    if (document.hidden || !page.owesReady || !page.socket || page.socket.readyState !== WebSocket.OPEN) return;
    page.owesReady = false;
    page.socket.send('ready');
  });
}

function fitAgain() {
  page.fitted = false;
  pointerMoved();
}

function togglePause() {
  page.paused = !page.paused;
  $('pause').textContent = page.paused ? 'Resume' : 'Pause';
  if (page.state === 'live' || page.state === 'paused') setState(page.paused ? 'paused' : 'live');
  if (!page.paused) requestFrame();
}

function connect() {
  const socket = new WebSocket(`ws://${location.host}/scans`);
  socket.binaryType = 'arraybuffer';
  page.socket = socket;
  socket.addEventListener('open', () => setState(page.paused ? 'paused' : 'live'));
  socket.addEventListener('message', receive);
  socket.addEventListener('close', () => {
    if (page.state !== 'ended')
      setState('closed', 'The connection to the program closed. Start rangefinder view again and reload this page.');
  });
}

setUpControls();
connect();
