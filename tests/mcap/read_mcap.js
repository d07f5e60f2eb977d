// Reads an MCAP file with the format's own reference readers (@mcap/core,
// @mcap/nodejs) and prints what they found as one JSON object:
//   indexed: through the summary and the chunk indexes, as Foxglove opens a
//            file (or the error it gave)
//   stream:  record by record from the start, as a reader of a file cut
//            short reads it (or the error it gave), with the data section's
//            CRC checked, which the readers leave to their users
// Usage: node read_mcap.js FILE   (NODE_PATH names the installed modules)
"use strict";
const fs = require("fs");
const { McapIndexedReader, McapStreamReader } = require("@mcap/core");
const { FileHandleReadable } = require("@mcap/nodejs");
const { crc32 } = require("@foxglove/crc");
const fzstd = require("fzstd");
const lz4 = require("lz4js");

const decompressHandlers = {
  zstd: (data, size) => fzstd.decompress(data, new Uint8Array(Number(size))),
  lz4: (data) => Uint8Array.from(lz4.decompress(data)),
};

function messageOf(message, channels, schemas) {
  const channel = channels.get(message.channelId);
  const text = new TextDecoder().decode(message.data);
  return {
    topic: channel.topic,
    schema: schemas.get(channel.schemaId).name,
    sequence: message.sequence,
    logTime: message.logTime.toString(),
    publishTime: message.publishTime.toString(),
    data: JSON.parse(text),
  };
}

async function readIndexed(path) {
  const handle = await fs.promises.open(path, "r");
  try {
    const reader = await McapIndexedReader.Initialize({
      readable: new FileHandleReadable(handle),
      decompressHandlers,
    });
    const messages = [];
    for await (const message of reader.readMessages())
      messages.push(messageOf(message, reader.channelsById, reader.schemasById));
    const stats = reader.statistics;
    return {
      schemas: [...reader.schemasById.values()].map((s) => ({ name: s.name, encoding: s.encoding })),
      channels: [...reader.channelsById.values()].map((c) => ({
        topic: c.topic,
        schema: reader.schemasById.get(c.schemaId).name,
        messageEncoding: c.messageEncoding,
      })),
      chunks: reader.chunkIndexes.length,
      compressions: [...new Set(reader.chunkIndexes.map((c) => c.compression))],
      statisticsMessages: stats ? Number(stats.messageCount) : -1,
      messages,
    };
  } catch (e) {
    return { error: String(e.message || e) };
  } finally {
    await handle.close();
  }
}

function readStream(path) {
  const bytes = fs.readFileSync(path);
  const reader = new McapStreamReader({ decompressHandlers });
  const schemas = new Map();
  const channels = new Map();
  const messages = [];
  const result = { messages, done: false };
  try {
    reader.append(bytes);
    for (let record; (record = reader.nextRecord()); ) {
      if (record.type === "Schema") schemas.set(record.id, record);
      else if (record.type === "Channel") channels.set(record.id, record);
      else if (record.type === "Message") messages.push(messageOf(record, channels, schemas));
      else if (record.type === "DataEnd") {
        // The data section's CRC covers the file from its first byte up to
        // the DataEnd record; find that record from the file's end.
        result.dataSectionCrc = record.dataSectionCrc;
      }
    }
    result.done = reader.done();
  } catch (e) {
    result.error = String(e.message || e);
  }
  if (result.dataSectionCrc !== undefined) {
    const footer = bytes.length - 8 - 29;
    const summaryStart = Number(bytes.readBigUInt64LE(footer + 9));
    const dataEnd = summaryStart - 13;  // opcode, length and a uint32
    result.dataEndAtOpcode = bytes[dataEnd];
    result.computedDataSectionCrc = crc32(bytes.subarray(0, dataEnd));
  }
  return result;
}

(async () => {
  const path = process.argv[2];
  const out = { indexed: await readIndexed(path), stream: readStream(path) };
  process.stdout.write(JSON.stringify(out) + "\n");
})();
