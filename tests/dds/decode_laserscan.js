// Decodes one serialized LaserScan (CDR with its encapsulation header, as
// it travelled) with an independent ROS 2 decoder and its own copy of ROS
// 2's message definitions; prints the message as JSON, infinities and NaN
// as strings.
const fs = require("fs");
const { MessageReader } = require("@foxglove/rosmsg2-serialization");
const { ros2jazzy } = require("@foxglove/rosmsg-msgs-common");

// The root definition first, then every type it refers to.
function definitionsOf(name) {
  const order = [];
  const pending = [name];
  while (pending.length > 0) {
    const next = pending.shift();
    if (order.some((d) => d.name === next)) continue;
    const definition = ros2jazzy[next];
    if (!definition) throw new Error(`no definition of ${next}`);
    order.push(definition);
    for (const field of definition.definitions) if (field.isComplex) pending.push(field.type);
  }
  return order;
}

const bytes = fs.readFileSync(process.argv[2]);
const reader = new MessageReader(definitionsOf("sensor_msgs/LaserScan"));
const message = reader.readMessage(new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength));
const special = (key, value) => (typeof value === "number" && !Number.isFinite(value) ? String(value) : value);
const plain = { ...message, ranges: Array.from(message.ranges), intensities: Array.from(message.intensities) };
process.stdout.write(JSON.stringify(plain, special) + "\n");
