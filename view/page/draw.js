// The two pictures of a scan: from above on one canvas, range over angle
// on another. Both draw in CSS pixels on a backing store sized for the screen.
import { MIN_VALID_RANGE } from './decode.js';

export const COLOURS = {
  paper: '#ffffff',
  free: '#d6e6ff',
  blind: '#eeeeee',
  ring: '#b4b4b4',
  label: '#333333',
  point: '#c0001a',
  sensor: '#111111',
  pointer: '#0b3d91',
  axis: '#777777',
};

// Sizes a canvas's backing store to its box; returns its context and size.
export function prepare(canvas) {
  const ratio = window.devicePixelRatio || 1;
  const width = canvas.clientWidth, height = canvas.clientHeight;
  if (canvas.width !== Math.round(width * ratio) || canvas.height !== Math.round(height * ratio)) {
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
  }
  const context = canvas.getContext('2d');
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  context.fillStyle = COLOURS.paper;
  context.fillRect(0, 0, width, height);
  return { context, width, height };
}

// A spacing of 1, 2 or 5 times a power of ten that divides `span` into
// about `parts` pieces.
export function niceStep(span, parts) {
  const raw = span / parts;
  const power = Math.pow(10, Math.floor(Math.log10(raw)));
  for (const m of [1, 2, 5, 10]) if (m * power >= raw) return m * power;
  return 10 * power;
}

function metres(mm) {
  const m = mm / 1000;
  return (Math.abs(m) < 1 && m !== 0 ? m.toFixed(m * 10 % 1 === 0 ? 1 : 2) : String(+m.toFixed(2))) + ' m';
}

// The view from above: sensor at the centre (moved by the pan), heading up.
// `view` holds scale (pixels per mm) and pan (pixels).
export class TopDown {
  constructor(canvas) {
    this.canvas = canvas;
    this.view = { scale: 0, panX: 0, panY: 0 };
  }

  // Screen position of sensor coordinates (x ahead, y left, mm).
  screen(x, y) {
    return [this.centreX - y * this.view.scale, this.centreY - x * this.view.scale];
  }

  // Sensor coordinates of a screen position.
  world(px, py) {
    return { x: (this.centreY - py) / this.view.scale, y: (this.centreX - px) / this.view.scale };
  }

  fit(farthest) {
    const { clientWidth: w, clientHeight: h } = this.canvas;
    this.view.scale = (0.45 * Math.min(w, h)) / Math.max(farthest, 500);
    this.view.panX = 0;
    this.view.panY = 0;
  }

  zoom(factor, px, py) {
    const before = this.world(px, py);
    this.view.scale = Math.min(Math.max(this.view.scale * factor, 1e-3), 50);
    this.layout();
    const [ax, ay] = this.screen(before.x, before.y);
    this.view.panX += px - ax;
    this.view.panY += py - ay;
  }

  layout() {
    this.centreX = this.canvas.clientWidth / 2 + this.view.panX;
    this.centreY = this.canvas.clientHeight / 2 + this.view.panY;
  }

  // Draws the scan; returns the number of points drawn.
  draw(scan, angles, pointer) {
    const { context: g, width, height } = prepare(this.canvas);
    this.layout();
    const s = this.view.scale;
    const reach = Math.hypot(width, height) / s;  // mm from the sensor to beyond every corner

    // The blind sector behind the first and the last step.
    if (angles.length > 1) {
      g.fillStyle = COLOURS.blind;
      g.beginPath();
      g.moveTo(this.centreX, this.centreY);
      g.arc(this.centreX, this.centreY, reach * s, -Math.PI / 2 - angles[0], -Math.PI / 2 - angles[angles.length - 1] + 2 * Math.PI);
      g.closePath();
      g.fill();
    }

    // The free space: between the sensor and its echoes.
    g.fillStyle = COLOURS.free;
    g.beginPath();
    g.moveTo(this.centreX, this.centreY);
    for (let i = 0; i < angles.length; ++i) {
      const r = scan.values[i];
      if (r < MIN_VALID_RANGE) continue;
      const [px, py] = this.screen(r * Math.cos(angles[i]), r * Math.sin(angles[i]));
      g.lineTo(px, py);
    }
    g.closePath();
    g.fill();

    // Range rings, labelled along the upper right diagonal.
    const visible = Math.min(width, height) / 2 / s;  // mm from the centre to the nearer edge
    const spacing = niceStep(visible, 5);
    g.strokeStyle = COLOURS.ring;
    g.lineWidth = 1;
    g.fillStyle = COLOURS.label;
    g.font = '13px system-ui, sans-serif';
    for (let r = spacing, n = 0; r <= reach && n < 200; r += spacing, ++n) {
      g.beginPath();
      g.arc(this.centreX, this.centreY, r * s, 0, 2 * Math.PI);
      g.stroke();
      g.fillText(metres(r), this.centreX + r * s * 0.7071 + 3, this.centreY - r * s * 0.7071 - 3);
    }

    // The field of view's edges.
    g.setLineDash([6, 4]);
    for (const a of angles.length > 1 ? [angles[0], angles[angles.length - 1]] : []) {
      const [px, py] = this.screen(reach * Math.cos(a), reach * Math.sin(a));
      g.beginPath();
      g.moveTo(this.centreX, this.centreY);
      g.lineTo(px, py);
      g.stroke();
    }
    g.setLineDash([]);

    // The points.
    g.fillStyle = COLOURS.point;
    let drawn = 0;
    for (let i = 0; i < angles.length; ++i) {
      const r = scan.values[i];
      if (r < MIN_VALID_RANGE) continue;
      const [px, py] = this.screen(r * Math.cos(angles[i]), r * Math.sin(angles[i]));
      g.fillRect(px - 1.5, py - 1.5, 3, 3);
      ++drawn;
    }

    this.drawSensor(g, spacing * s);
    if (pointer) this.drawPointer(g, pointer);
    return drawn;
  }

  drawSensor(g, ringPixels) {
    const tip = this.centreY - Math.min(Math.max(ringPixels * 0.8, 30), 80);
    g.strokeStyle = COLOURS.sensor;
    g.fillStyle = COLOURS.sensor;
    g.lineWidth = 2;
    g.beginPath();
    g.moveTo(this.centreX, this.centreY);
    g.lineTo(this.centreX, tip);
    g.stroke();
    g.beginPath();
    g.moveTo(this.centreX, tip - 4);
    g.lineTo(this.centreX - 6, tip + 8);
    g.lineTo(this.centreX + 6, tip + 8);
    g.closePath();
    g.fill();
    g.beginPath();
    g.arc(this.centreX, this.centreY, 6, 0, 2 * Math.PI);
    g.fill();
    g.font = '13px system-ui, sans-serif';
    // Left of the arrow: the ring labels run up to the right.
    g.textAlign = 'right';
    g.fillText('heading', this.centreX - 9, tip + 8);
    g.textAlign = 'left';
  }

  // A ray from the sensor to the scan's echo at the pointer's angle.
  drawPointer(g, pointer) {
    if (pointer.range === undefined) return;
    const [ex, ey] = this.screen(pointer.range * Math.cos(pointer.angle), pointer.range * Math.sin(pointer.angle));
    g.strokeStyle = COLOURS.pointer;
    g.lineWidth = 1.5;
    g.beginPath();
    g.moveTo(this.centreX, this.centreY);
    g.lineTo(ex, ey);
    g.stroke();
    g.beginPath();
    g.arc(ex, ey, 5, 0, 2 * Math.PI);
    g.stroke();
  }
}

// Range over angle: the left of the sensor on the left, as seen from above.
export class Plot {
  constructor(canvas) {
    this.canvas = canvas;
    this.margin = { left: 44, right: 10, top: 8, bottom: 26 };
  }

  // Angle (rad) at a horizontal position, for the pointer.
  angleAt(px) {
    const w = this.canvas.clientWidth - this.margin.left - this.margin.right;
    return this.maxAngle - ((px - this.margin.left) / w) * (this.maxAngle - this.minAngle);
  }

  draw(scan, angles, maxRange, pointer) {
    const { context: g, width, height } = prepare(this.canvas);
    const m = this.margin;
    const w = width - m.left - m.right, h = height - m.top - m.bottom;
    if (angles.length < 2 || w <= 0 || h <= 0) return;
    this.minAngle = Math.min(angles[0], angles[angles.length - 1]);
    this.maxAngle = Math.max(angles[0], angles[angles.length - 1]);
    const top = niceStep(maxRange, 4) * Math.ceil(maxRange / niceStep(maxRange, 4));
    const px = (a) => m.left + ((this.maxAngle - a) / (this.maxAngle - this.minAngle)) * w;
    const py = (r) => m.top + h - (Math.min(r, top) / top) * h;

    g.font = '11px system-ui, sans-serif';
    g.strokeStyle = COLOURS.ring;
    g.fillStyle = COLOURS.label;
    g.lineWidth = 1;
    const rangeStep = niceStep(top, 4);
    for (let r = 0; r <= top + 0.5; r += rangeStep) {
      g.beginPath();
      g.moveTo(m.left, py(r));
      g.lineTo(m.left + w, py(r));
      g.stroke();
      g.fillText(metres(r), 4, py(r) + 4);
    }
    const degStep = 45;
    for (let d = Math.ceil((this.minAngle * 180) / Math.PI / degStep) * degStep; d <= (this.maxAngle * 180) / Math.PI; d += degStep) {
      const x = px((d * Math.PI) / 180);
      g.beginPath();
      g.moveTo(x, m.top);
      g.lineTo(x, m.top + h);
      g.stroke();
      g.fillText(`${d}°`, x - 10, height - 8);
    }

    g.fillStyle = COLOURS.point;
    for (let i = 0; i < angles.length; ++i) {
      const r = scan.values[i];
      if (r < MIN_VALID_RANGE) continue;
      g.fillRect(px(angles[i]) - 1, py(r) - 1, 2, 2);
    }
    if (pointer && pointer.angle >= this.minAngle && pointer.angle <= this.maxAngle) {
      g.strokeStyle = COLOURS.pointer;
      g.beginPath();
      g.moveTo(px(pointer.angle), m.top);
      g.lineTo(px(pointer.angle), m.top + h);
      g.stroke();
    }
  }
}
