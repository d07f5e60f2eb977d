// Reads the view's binary scan message (the layout is in the server's
// Messages.h): a 64-byte little-endian header, then the values.
export const SCAN_MESSAGE = 1;
export const HEADER_BYTES = 64;
// Ranges below this are the sensor's error codes, not distances: the
// library's threshold, which the info message brings before any scan.
export let MIN_VALID_RANGE = 0;
export function takeRangeThreshold(info) {
  MIN_VALID_RANGE = info.rangeErrorBelow;
}

export function decodeScan(buffer) {
  if (buffer.byteLength < HEADER_BYTES) throw new Error('scan message too short');
  const view = new DataView(buffer);
  if (view.getUint8(0) !== SCAN_MESSAGE) throw new Error('not a scan message');
  const width = view.getUint8(1);
  const count = view.getUint32(8, true);
  if ((width !== 2 && width !== 4) || buffer.byteLength !== HEADER_BYTES + width * count)
    throw new Error('scan message of the wrong length');
  const values = new Int32Array(count);
  for (let i = 0, at = HEADER_BYTES; i < count; ++i, at += width)
    values[i] = width === 2 ? view.getUint16(at, true) : view.getUint32(at, true);
  return {
    group: view.getUint16(2, true),
    first: view.getUint16(4, true),
    last: view.getUint16(6, true),
    lost: view.getUint32(12, true),
    dropped: view.getUint32(16, true),
    sequence: view.getFloat64(24, true),
    sensorTime: view.getFloat64(32, true),
    arrivalRealtime: view.getFloat64(40, true),
    hostTime: view.getFloat64(48, true),
    arrivalMonotonic: view.getFloat64(56, true),
    values,
  };
}

// Where each value of a scan lies: angle 0 straight ahead, positive to the
// left; x ahead and y to the left, in millimetres.
export function placeScan(scan, geometry) {
  const perStep = (2 * Math.PI) / geometry.stepsPerTurn;
  const n = scan.values.length;
  const angles = new Float64Array(n);
  for (let i = 0; i < n; ++i) angles[i] = (scan.first + i * scan.group - geometry.frontStep) * perStep;
  return angles;
}

// The position of the value nearest to an angle, or -1 outside the scan.
export function valueAt(scan, geometry, angle) {
  const step = (angle * geometry.stepsPerTurn) / (2 * Math.PI) + geometry.frontStep;
  const id = Math.round((step - scan.first) / scan.group);
  return id >= 0 && id < scan.values.length ? id : -1;
}
