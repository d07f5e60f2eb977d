// A live client on Foxglove's own WebSocket protocol library: connects to
// the URL, subscribes to the foxglove.LaserScan channel it is offered, and
// writes each message it receives as one JSON line on its standard output
// (the channel first), until it has COUNT of them.
//
//   node foxglove_client.js URL COUNT   (NODE_PATH: where the packages are)
const { FoxgloveClient } = require("@foxglove/ws-protocol");
const WebSocket = require("ws");

const [url, count] = [process.argv[2], Number(process.argv[3])];
const ws = new WebSocket(url, [FoxgloveClient.SUPPORTED_SUBPROTOCOL]);
const client = new FoxgloveClient({ ws });
const decoder = new TextDecoder();
let received = 0;
let subscription = null;

function fail(why) {
  process.stderr.write(`foxglove_client: ${why}\n`);
  process.exit(1);
}

setTimeout(() => fail(`only ${received} of ${count} messages came`), 60000).unref();
client.on("error", (error) => fail(String(error && error.message ? error.message : error)));
client.on("close", () => {
  if (received < count) fail("the server closed the connection");
});
client.on("serverInfo", (info) => {
  console.log(JSON.stringify({ serverInfo: info }));
});
client.on("advertise", (channels) => {
  for (const channel of channels) {
    if (channel.schemaName !== "foxglove.LaserScan" || subscription !== null) continue;
    JSON.parse(channel.schema); // the schema must be JSON
    console.log(JSON.stringify({ channel }));
    subscription = client.subscribe(channel.id);
  }
});
client.on("message", ({ subscriptionId, timestamp, data }) => {
  if (subscriptionId !== subscription) fail(`a message on subscription ${subscriptionId}`);
  const message = JSON.parse(decoder.decode(data));
  console.log(JSON.stringify({ timestamp: timestamp.toString(), message }));
  if (++received === count) {
    client.close();
    process.exit(0);
  }
});
