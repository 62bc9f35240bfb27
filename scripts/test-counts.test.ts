// @vitest-environment node
// scripts/test's tally: what each runner's report says about passed, failed and skipped tests reaches
// the closing line, and the skipped and failed ones are named.
import { execFileSync } from "node:child_process";
import { mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join, resolve } from "node:path";
import { describe, expect, it } from "vitest";

const repoRoot = resolve(__dirname, "..");

// Node's test runner: a skipped suite, a skipped test inside a suite, a skipped top-level test, a failure.
const tap = `TAP version 13
# Subtest: the page and the service
ok 1 - the page and the service # SKIP needs a development build for localhost:8443
  ---
  duration_ms: 0.5
  type: 'suite'
  ...
# Subtest: downloads
    # Subtest: saves the file
    ok 1 - saves the file
      ---
      duration_ms: 12
      ...
    # Subtest: reveals it
    ok 2 - reveals it # SKIP no file manager
      ---
      duration_ms: 0.1
      ...
    1..2
ok 2 - downloads
  ---
  duration_ms: 13
  type: 'suite'
  ...
# Subtest: top skipped
ok 3 - top skipped # SKIP
  ---
  duration_ms: 0.1
  ...
# Subtest: fails
not ok 4 - fails
  ---
  error: 'x'
  ...
1..4
# tests 4
# suites 2
# pass 1
# fail 1
# cancelled 0
# skipped 2
# todo 0
`;

const ctest = `1/4 Test #1: ok ...............................   Passed    0.00 sec
2/4 Test #2: Assets.Embedded ..................***Skipped   0.00 sec
3/4 Test #3: bad ..............................***Failed    0.00 sec
4/4 Test #4: off ..............................***Not Run (Disabled)   0.00 sec

50% tests passed, 1 tests failed out of 4

Total Test time (real) =   0.01 sec

The following tests did not run:
\t  2 - Assets.Embedded (Skipped)
\t  4 - off (Disabled)

The following tests FAILED:
\t  3 - bad (Failed)
Errors while running CTest
`;

const vitest = {
  numPassedTests: 2,
  numFailedTests: 0,
  numFailedTestSuites: 0,
  numPendingTests: 1,
  numTodoTests: 1,
  testResults: [
    {
      name: join(repoRoot, "web/a.test.ts"),
      status: "passed",
      message: "",
      assertionResults: [
        { fullName: "a works", status: "passed" },
        { fullName: "a elsewhere", status: "skipped" },
        { fullName: "a later", status: "todo" },
        { fullName: "a again", status: "passed" },
      ],
    },
  ],
};

function tally(script: string, files: Partial<Record<string, string>>): string {
  const dir = mkdtempSync(join(tmpdir(), "vyntra-counts-"));
  for (const [name, text] of Object.entries(files)) if (text !== undefined) writeFileSync(join(dir, name), text);
  return execFileSync("bash", ["-c", `source scripts/test-counts.sh; ${script}; summary`], {
    cwd: repoRoot,
    env: { ...process.env, D: dir, LOGS: dir },
    encoding: "utf8",
  });
}

describe("the test run's tally", () => {
  it.each([
    {
      runner: "node's test runner",
      script: 'count_tap "$D/log" 1 e2e-host',
      files: { log: tap },
      closing: "1 passed, 1 failed, 3 skipped",
      skipped: [
        "e2e-host: the page and the service (needs a development build for localhost:8443)",
        "e2e-host: reveals it (no file manager)",
        "e2e-host: top skipped",
      ],
      failedNames: ["e2e-host: fails"],
    },
    {
      runner: "ctest",
      script: 'count_ctest "$D/log" 8',
      files: { log: ctest },
      closing: "1 passed, 1 failed, 2 skipped",
      skipped: ["ctest: Assets.Embedded", "ctest: off"],
      failedNames: ["ctest: bad (Failed)"],
    },
    {
      runner: "vitest",
      script: 'count_vitest "$D/report.json" 0',
      files: { "report.json": JSON.stringify(vitest) },
      closing: "2 passed, 0 failed, 2 skipped",
      skipped: ["vitest: web/a.test.ts > a elsewhere", "vitest: web/a.test.ts > a later"],
      failedNames: [],
    },
  ])("$runner: skipped tests are counted and named", ({ script, files, closing, skipped, failedNames }) => {
    const lines = tally(script, files).trimEnd().split("\n");
    expect(lines.at(-1)).toBe(closing);
    const listed = (heading: string) => {
      const at = lines.indexOf(heading);
      if (at < 0) return [];
      const rest = lines.slice(at + 1);
      const end = rest.findIndex((l) => !l.startsWith("  "));
      return (end < 0 ? rest : rest.slice(0, end)).map((l) => l.trim());
    };
    expect(listed("skipped:")).toEqual(skipped);
    expect(listed("failed or cancelled:")).toEqual(failedNames);
  });

  it("a format check fails as one test per file it names, and passes as one", () => {
    const out = tally(
      `run_check prettier "$D/p.log" 's/^\\[warn\\] ([^ ]+)$/\\1/p' sh -c 'echo "[warn] web/a.ts"; echo "[warn] web/b.css"; exit 1'
       run_check clang-format "$D/c.log" 's/^([^:]+):.*/\\1/p' true`,
      {},
    );
    expect(out).toContain("prettier: 2 file(s) failed the check: web/a.ts web/b.css");
    expect(out).toContain("  prettier: web/a.ts\n  prettier: web/b.css\n");
    expect(out.trimEnd().split("\n").at(-1)).toBe("1 passed, 2 failed, 0 skipped");
  });
});
