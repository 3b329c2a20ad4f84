// Dumps every user table of a Jet database for the tests, one field per line:
//   F <table-hex> <row> <column-hex> <kind> <value-hex>
// kind N (Null, empty value), S (text, UTF-8 bytes), B (binary), V (other value as JSON text).
// Names are hex so that blanks in them never split a line. Used as an independent reader.
import { readFileSync } from "node:fs";
import MDBReader from "mdb-reader";

const path = process.argv[2];
if (!path) {
  process.stderr.write("usage: node dump.mjs FILE.mdb\n");
  process.exit(2);
}
const hex = (s) => Buffer.from(s, "utf8").toString("hex");
const reader = new MDBReader(readFileSync(path));
const lines = [];
for (const name of reader.getTableNames()) {
  const table = reader.getTable(name);
  lines.push(`T ${hex(name)} ${table.rowCount}`);
  table.getData().forEach((row, i) => {
    for (const [k, v] of Object.entries(row)) {
      let kind, value;
      if (v === null || v === undefined) [kind, value] = ["N", ""];
      else if (typeof v === "string") [kind, value] = ["S", hex(v)];
      else if (Buffer.isBuffer(v) || v instanceof Uint8Array) [kind, value] = ["B", Buffer.from(v).toString("hex")];
      else [kind, value] = ["V", hex(JSON.stringify(v))];
      lines.push(`F ${hex(name)} ${i} ${hex(k)} ${kind} ${value}`);
    }
  });
}
process.stdout.write(lines.join("\n") + "\n");
