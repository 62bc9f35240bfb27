import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterEach, describe, expect, it } from "vitest";
import { ensureCertificates, PIN_FILE } from "./cert";

// The pin as openssl computes it from the served leaf, independently of our code.
function opensslPin(leafPem: string): string {
  const key = execFileSync("openssl", ["x509", "-pubkey", "-noout"], { input: leafPem });
  const der = execFileSync("openssl", ["pkey", "-pubin", "-outform", "der"], { input: key });
  return execFileSync("openssl", ["dgst", "-sha256", "-binary"], { input: der }).toString("base64");
}

describe("the server key's pin beside the certificates", () => {
  const dirs: string[] = [];
  afterEach(() => dirs.splice(0).forEach((d) => rmSync(d, { recursive: true, force: true })));

  it("names the served leaf's key, and follows the leaf when it is made anew", async () => {
    const dir = mkdtempSync(join(tmpdir(), "vyntra-cert-"));
    dirs.push(dir);
    const first = await ensureCertificates(dir);
    const pin = readFileSync(join(dir, PIN_FILE), "utf8").trim();
    expect(pin).toBe(opensslPin(first.cert));

    // A leaf that lacks a wanted name is made anew, with a key of its own.
    const second = await ensureCertificates(dir, ["gifs.example.test"]);
    const renewed = readFileSync(join(dir, PIN_FILE), "utf8").trim();
    expect(renewed).not.toBe(pin);
    expect(renewed).toBe(opensslPin(second.cert));
  });
});
