// scripts/build gives the web build and the host build the same settings, build after build, in a
// checkout whose path has a space in it. Each case builds a copy of this checkout: the web client and
// CMake's configure step with one small target, which is where the settings reach each half. A build
// with nothing changed leaves the web client as it was.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { cpSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, statSync, symlinkSync, utimesSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { buildSetting, repoRoot } from "./harness";

const SETTINGS = ["VYNTRA_SERVICE_DOMAIN", "VYNTRA_SERVICE_HOST", "VYNTRA_MEDIA_HOST", "VYNTRA_GIF_DOMAIN"] as const;

/** A copy of the checkout's files (tracked and new) under a path with a space, sharing node_modules. */
function copyCheckout(): string {
  const root = join(mkdtempSync(join(tmpdir(), "vyntra build ")), "check out");
  const files = execFileSync("git", ["ls-files", "-co", "--exclude-standard", "-z"], { cwd: repoRoot, encoding: "utf8" });
  for (const file of files.split("\0").filter(Boolean)) {
    mkdirSync(dirname(join(root, file)), { recursive: true });
    try {
      cpSync(join(repoRoot, file), join(root, file), { preserveTimestamps: true });
    } catch {
      // deleted in the working tree
    }
  }
  symlinkSync(join(repoRoot, "node_modules"), join(root, "node_modules"));
  return root;
}

function build(root: string, env: Record<string, string>): void {
  const clean: Record<string, string> = {};
  for (const [name, value] of Object.entries(process.env)) {
    if (value !== undefined && !name.startsWith("VYNTRA_") && name !== "CMAKE_ARGS") clean[name] = value;
  }
  execFileSync(join(root, "scripts/build"), ["vyntra_asset_packer"], {
    cwd: root,
    env: { ...clean, VYNTRA_BUILD_DIR: "build", ...env },
    stdio: ["ignore", "pipe", "pipe"],
  });
}

/** The settings the built web client carries (its bundle holds them as one JSON object). */
function webSettings(root: string): Record<string, string> {
  const assets = join(root, "dist", "assets");
  for (const file of readdirSync(assets).filter((name) => name.endsWith(".js"))) {
    const match = /\{serviceDomain:(["`'])[^"`']*\1,serviceHost:.*?,gifDomain:(["`'])[^"`']*\2\}/.exec(
      readFileSync(join(assets, file), "utf8"),
    );
    if (!match) continue;
    const settings: Record<string, string> = {};
    for (const [, key, , value] of match[0].matchAll(/(\w+):(["`'])(.*?)\2/g)) settings[key] = value!;
    return settings;
  }
  throw new Error("no build settings found in dist/assets");
}

/** dist/'s files with their modification times. */
function distFiles(root: string): string[] {
  const dist = join(root, "dist");
  return readdirSync(dist, { recursive: true, encoding: "utf8" })
    .map((name) => `${name} ${statSync(join(dist, name)).mtimeMs}`)
    .sort();
}

function hostSettings(root: string): Record<string, string | undefined> {
  const dir = join(root, "build");
  return {
    serviceDomain: buildSetting("VYNTRA_SERVICE_DOMAIN", dir),
    serviceHost: buildSetting("VYNTRA_SERVICE_HOST", dir),
    mediaHost: buildSetting("VYNTRA_MEDIA_HOST", dir),
    gifDomain: buildSetting("VYNTRA_GIF_DOMAIN", dir),
  };
}

test("scripts/build: a setting given once and then left out reaches neither half the second time", { timeout: 240_000 }, async () => {
  const root = copyCheckout();
  try {
    const moved: Record<string, string> = {
      VYNTRA_SERVICE_DOMAIN: "example.test",
      VYNTRA_SERVICE_HOST: "localhost:10043",
      VYNTRA_MEDIA_HOST: "media.example.test:7881",
      VYNTRA_GIF_DOMAIN: "gifs.example.test",
    };
    build(root, moved);
    const first = webSettings(root);
    assert.deepEqual(hostSettings(root), first);
    assert.deepEqual(Object.values(first), SETTINGS.map((name) => moved[name]));

    build(root, {});
    const second = webSettings(root);
    assert.deepEqual(second, {
      serviceDomain: "localhost",
      serviceHost: "localhost:8443",
      mediaHost: "media.localhost:7880",
      gifDomain: "gifs.localhost",
    });
    assert.deepEqual(hostSettings(root), second);

    // Nothing changed: the web client is not built again; a changed source builds it again.
    const built = distFiles(root);
    build(root, {});
    assert.deepEqual(distFiles(root), built);
    const now = new Date();
    utimesSync(join(root, "web", "main.tsx"), now, now);
    build(root, {});
    assert.notDeepEqual(distFiles(root), built);
  } finally {
    rmSync(dirname(root), { recursive: true, force: true });
  }
});

test("scripts/build: paths with spaces reach CMake whole, from CMAKE_ARGS and from the certificate setting", { timeout: 240_000 }, async () => {
  const root = copyCheckout();
  try {
    const ca = join(root, ".devservice", "ca.pem");
    const cases: [Record<string, string>, string, string][] = [
      [{ CMAKE_ARGS: `-DVYNTRA_DIST_DIR="${join(root, "dist")}" -DVYNTRA_VERSION_OVERRIDE='1.2.3 beta'` }, "VYNTRA_VERSION_OVERRIDE", "1.2.3 beta"],
      [{ VYNTRA_EXTRA_CA_FILE: ca }, "VYNTRA_EXTRA_CA_FILE", ca],
    ];
    for (const [env, name, value] of cases) {
      build(root, env);
      assert.equal(buildSetting(name, join(root, "build")), value, JSON.stringify(env));
    }
  } finally {
    rmSync(dirname(root), { recursive: true, force: true });
  }
});
