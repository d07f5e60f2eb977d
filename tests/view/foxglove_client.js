// A live client on Foxglove's own WebSocket protocol library: connects to
// the URL, subscribes to the foxglove.LaserScan channel it is offered, and
// writes each message it receives as one JSON line on its standard output
// (the channel first, and each status the server sends where it comes),
// until it has COUNT of them. With PAUSE_MS it holds still that long after
// each message, so that it reads too slowly for a fast sensor. With
// "until-status" it goes on past COUNT until a status has come too: a slow
// client's status waits behind the scans its own receive buffer holds.
//
//   node foxglove_client.js URL COUNT [PAUSE_MS [until-status]]   (NODE_PATH: where the packages are)
const { FoxgloveClient } = require("@foxglove/ws-protocol");
const WebSocket = require("ws");

const [url, count, pauseMs] = [process.argv[2], Number(process.argv[3]), Number(process.argv[4] || 0)];
const untilStatus = process.argv[5] === "until-status";
let statuses = 0;
const pause = new Int32Array(new SharedArrayBuffer(4));
const ws = new WebSocket(url, [FoxgloveClient.SUPPORTED_SUBPROTOCOL]);
const client = new FoxgloveClient({ ws });
const decoder = new TextDecoder();
let received = 0;
let subscription = null;

function fail(why) {
  process.stderr.write(`foxglove_client: ${why}\n`);
  process.exit(1);
}

setTimeout(() => {
  if (received < count) fail(`only ${received} of ${count} messages came`);
  fail(`no status came in ${received} messages`);
}, 60000).unref();
client.on("error", (error) => fail(String(error && error.message ? error.message : error)));
client.on("close", () => {
  if (received < count) fail("the server closed the connection");
});
client.on("serverInfo", (info) => {
  console.log(JSON.stringify({ serverInfo: info }));
});
client.on("status", (status) => {
  console.log(JSON.stringify({ status, afterMessages: received }));
  ++statuses;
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
  if (++received >= count && (!untilStatus || statuses > 0)) {
    client.close();
    process.exit(0);
  }
  // Blocks the event loop: nothing more is read from the socket meanwhile.
  if (pauseMs > 0) Atomics.wait(pause, 0, 0, pauseMs);
});
