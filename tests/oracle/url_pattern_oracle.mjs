// Compares the URL Pattern engine with the npm package urlpattern-polyfill, row by row, on the table
// of [pattern, url] pairs in url_pattern_cases.json.
//
//   node url_pattern_oracle.mjs PATH/TO/url_pattern_probe url_pattern_cases.json
//
// Two columns per row:
//   standard  UrlPattern::compile_standard  vs  new URLPattern(pattern)
//   acl       UrlPattern::compile           vs  the polyfill's pattern with the access-control
//             defaults applied to its components: a pathname of "" or "/" and an empty search or
//             hash become "*".
// Each column compares whether the pattern compiles, whether it matches the URL, and the eight
// component pattern strings. Exits with status 1 on any difference not listed in kExpected, and on
// any listed one that no longer shows.
//
// Kept out of the table because the two sides are known to differ there: internationalised domain
// names and regular-expression groups (we refuse both), paths written other than "" or "/" that
// canonicalise to "/" such as "/./" (the access-control defaults look at the path as written, the
// mirror above at its canonical form), and two more polyfill faults: paths that begin with "//",
// and ports with leading zeros ("0443"), which it leaves uncanonicalised.

import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";

// Rows on which we knowingly differ from the polyfill (in both columns), keyed "pattern|url". In each
// case our engine follows the standard and the polyfill does not.
const kExpected = new Map([
  ["wss://example.com:443|wss://example.com/",
   "the polyfill's default-port table misspells wss, so it keeps 443 as the port pattern"],
  ["kovel://localhost|kovel://LOCALHOST/",
   "the polyfill lower-cases the host of the URL being matched even for schemes whose hosts keep their case"],
  ["https://example.com/a\\|https://example.com/a",
   "the polyfill drops a trailing backslash instead of refusing it"],
  ["https://1.2.3.4.5|https://1.2.3.4.5/",
   "the polyfill canonicalises hostnames through a URL setter that silently keeps a dummy host when the new one is invalid"],
]);

const kComponents = ["protocol", "username", "password", "hostname", "port", "pathname", "search", "hash"];

async function loadPolyfill() {
  try {
    return (await import("urlpattern-polyfill/urlpattern")).URLPattern;
  } catch (error) {
    console.error(`cannot load urlpattern-polyfill (${error.message});` +
                  ` run "npm ci --no-audit --no-fund" in tests/oracle (scripts/test does)`);
    process.exit(2);
  }
}

function readRows(tablePath) {
  const table = JSON.parse(readFileSync(tablePath, "utf8"));
  return Object.entries(table).flatMap(([group, rows]) => rows.map(([pattern, url]) => ({group, pattern, url})));
}

function describe(compilePattern, url) {
  let pattern;
  try {
    pattern = compilePattern();
  } catch (error) {
    return {compiled: false, error: error.message};
  }
  return {compiled: true, match: pattern.test(url), components: kComponents.map((name) => pattern[name])};
}

function withAclDefaults(URLPattern, pattern) {
  const init = Object.fromEntries(kComponents.map((name) => [name, pattern[name]]));
  if (init.pathname === "" || init.pathname === "/")
    init.pathname = "*";
  if (init.search === "")
    init.search = "*";
  if (init.hash === "")
    init.hash = "*";
  return new URLPattern(init);
}

// The reasons two results differ, or none.
function differences(ours, theirs) {
  if (ours.compiled !== theirs.compiled) {
    return [ours.compiled ? `polyfill refuses the pattern: ${theirs.error}`
                          : `we refuse the pattern: ${ours.error}`];
  }
  if (!ours.compiled)
    return [];
  const found = [];
  if (ours.match !== theirs.match)
    found.push(`match: ours ${ours.match}, polyfill ${theirs.match}`);
  kComponents.forEach((name, i) => {
    if (ours.components[i] !== theirs.components[i])
      found.push(`${name}: ours ${JSON.stringify(ours.components[i])}, polyfill ${JSON.stringify(theirs.components[i])}`);
  });
  return found;
}

const [probePath, tablePath] = process.argv.slice(2);
if (!probePath || !tablePath) {
  console.error("usage: node url_pattern_oracle.mjs PROBE TABLE.json");
  process.exit(2);
}
const URLPattern = await loadPolyfill();
const rows = readRows(tablePath);
const probed = JSON.parse(execFileSync(probePath, [tablePath], {encoding: "utf8", maxBuffer: 64 << 20}));
if (probed.length !== rows.length) {
  console.error(`the probe printed ${probed.length} rows for a table of ${rows.length}`);
  process.exit(1);
}

let failures = 0;
const tally = {match: 0, mismatch: 0, refused: 0};
const expectedSeen = new Set();
rows.forEach((row, i) => {
  const ours = probed[i];
  if (ours.pattern !== row.pattern || ours.url !== row.url) {
    console.error(`row ${i}: the probe answered for ${JSON.stringify([ours.pattern, ours.url])}`);
    process.exit(1);
  }
  const standard = describe(() => new URLPattern(row.pattern), row.url);
  const acl = describe(() => withAclDefaults(URLPattern, new URLPattern(row.pattern)), row.url);
  tally[!standard.compiled ? "refused" : standard.match ? "match" : "mismatch"]++;
  for (const [column, theirs] of [["standard", standard], ["acl", acl]]) {
    const found = differences(ours[column], theirs);
    if (!found.length)
      continue;
    const key = `${row.pattern}|${row.url}`;
    const where = `[${row.group}] ${column} ${JSON.stringify(row.pattern)} vs ${JSON.stringify(row.url)}`;
    if (kExpected.has(key)) {
      expectedSeen.add(key);
      console.log(`expected difference ${where}: ${found.join("; ")} (${kExpected.get(key)})`);
      continue;
    }
    failures++;
    console.log(`DIFFERENCE ${where}\n    ${found.join("\n    ")}`);
  }
});
for (const key of kExpected.keys()) {
  if (!expectedSeen.has(key)) {
    failures++;
    console.log(`listed as an expected difference but agrees (or is not in the table): ${key}`);
  }
}

console.log(`${rows.length} rows (polyfill, standard column: ${tally.match} match, ${tally.mismatch} do not,` +
            ` ${tally.refused} patterns refused); ${failures} unexpected difference(s)`);
process.exit(failures ? 1 : 0);
