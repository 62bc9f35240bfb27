import { createHash, X509Certificate } from "node:crypto";
import { isIP } from "node:net";
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { generate } from "selfsigned";

export interface Certificates {
  /** The leaf's private key. */
  key: string;
  /** The leaf followed by the CA, as served. */
  cert: string;
  /** The CA alone, for clients that trust it. */
  ca: string;
  caPath: string;
}

const DAY = 24 * 60 * 60 * 1000;

function stillValid(pem: string, minRemainingMs: number): boolean {
  try {
    const cert = new X509Certificate(pem);
    return new Date(cert.validTo).getTime() - Date.now() > minRemainingMs;
  } catch {
    return false;
  }
}

// Names the leaf always carries. A wildcard does not cover "gifs.localhost" (TLS clients refuse a
// wildcard right above a top-level name), so the GIF domain and the media host are named as well.
const LEAF_NAMES = ["localhost", "*.localhost", "media.localhost"];

function leafNames(extra: readonly string[]): string[] {
  return [
    ...new Set([
      ...LEAF_NAMES,
      ...extra.filter((name) => isIP(name.replace(/^\[|\]$/g, "")) === 0).map((name) => name.toLowerCase()),
    ]),
  ];
}

// A stored leaf that lacks one of the names is made anew.
function namesAll(pem: string, wanted: readonly string[]): boolean {
  try {
    const names = new X509Certificate(pem).subjectAltName ?? "";
    return wanted.every((name) => names.split(", ").includes(`DNS:${name}`));
  } catch {
    return false;
  }
}

function writePrivate(path: string, text: string): void {
  writeFileSync(path, text, { mode: 0o600 });
  chmodSync(path, 0o600);
}

// Several services may start at once (tests); only one of them makes the files.
async function withLock<T>(dir: string, run: () => Promise<T>): Promise<T> {
  const lock = join(dir, ".lock");
  const deadline = Date.now() + 15_000;
  for (;;) {
    try {
      mkdirSync(lock);
      break;
    } catch {
      let age = 0;
      try {
        age = Date.now() - statSync(lock).mtimeMs;
      } catch {
        continue;
      }
      if (age > 30_000 || Date.now() > deadline) rmSync(lock, { recursive: true, force: true });
      else await new Promise((r) => setTimeout(r, 50));
    }
  }
  try {
    return await run();
  } finally {
    rmSync(lock, { recursive: true, force: true });
  }
}

// A CA and a leaf for localhost, the media room's and the GIF domain's names (`names`), 127.0.0.1
// and ::1, made once and kept in `dir`. The CA is kept across leaf renewals so that a trusted
// ca.pem stays valid.
export async function ensureCertificates(dir: string, names: readonly string[] = []): Promise<Certificates> {
  mkdirSync(dir, { recursive: true });
  return withLock(dir, () => makeOrLoad(dir, leafNames(names)));
}

async function makeOrLoad(dir: string, names: string[]): Promise<Certificates> {
  const caPath = join(dir, "ca.pem");
  const caKeyPath = join(dir, "ca-key.pem");
  const certPath = join(dir, "cert.pem");
  const keyPath = join(dir, "key.pem");

  let ca = existsSync(caPath) ? readFileSync(caPath, "utf8") : "";
  let caKey = existsSync(caKeyPath) ? readFileSync(caKeyPath, "utf8") : "";
  let caRenewed = false;
  if (!ca || !caKey || !stillValid(ca, 30 * DAY)) {
    const now = new Date();
    const made = await generate([{ name: "commonName", value: "Vyntra dev service CA" }], {
      keyType: "ec",
      curve: "P-256",
      algorithm: "sha256",
      notBeforeDate: new Date(now.getTime() - DAY),
      notAfterDate: new Date(now.getTime() + 3650 * DAY),
      extensions: [
        { name: "basicConstraints", cA: true, pathLenConstraint: 0, critical: true },
        { name: "keyUsage", keyCertSign: true, cRLSign: true, critical: true },
      ],
    });
    ca = made.cert;
    caKey = made.private;
    writeFileSync(caPath, ca);
    writePrivate(caKeyPath, caKey);
    caRenewed = true;
  }

  let cert = existsSync(certPath) ? readFileSync(certPath, "utf8") : "";
  let key = existsSync(keyPath) ? readFileSync(keyPath, "utf8") : "";
  if (caRenewed || !cert || !key || !stillValid(cert, 7 * DAY) || !namesAll(cert, names)) {
    const now = new Date();
    const made = await generate([{ name: "commonName", value: "localhost" }], {
      keyType: "ec",
      curve: "P-256",
      algorithm: "sha256",
      notBeforeDate: new Date(now.getTime() - DAY),
      notAfterDate: new Date(now.getTime() + 365 * DAY),
      ca: { key: caKey, cert: ca },
      extensions: [
        { name: "basicConstraints", cA: false, critical: true },
        { name: "keyUsage", digitalSignature: true, critical: true },
        { name: "extKeyUsage", serverAuth: true },
        {
          name: "subjectAltName",
          altNames: [
            ...names.map((value) => ({ type: 2 as const, value })),
            { type: 7, ip: "127.0.0.1" },
            { type: 7, ip: "::1" },
          ],
        },
      ],
    });
    cert = made.cert;
    key = made.private;
    writeFileSync(certPath, cert);
    writePrivate(keyPath, key);
  }
  writePin(join(dir, PIN_FILE), cert);
  return { key, cert: `${cert.trim()}\n${ca.trim()}\n`, ca, caPath };
}

/** Beside the leaf: the base64 SHA-256 of its public key (SubjectPublicKeyInfo, DER), which a
 * development build of the host hands its web view as the one server key to trust. */
export const PIN_FILE = "cert.spki";

export function publicKeyPin(pem: string): string {
  const spki = new X509Certificate(pem).publicKey.export({ type: "spki", format: "der" });
  return createHash("sha256").update(spki).digest("base64");
}

function writePin(path: string, leaf: string): void {
  const pin = publicKeyPin(leaf) + "\n";
  if (!existsSync(path) || readFileSync(path, "utf8") !== pin) writeFileSync(path, pin);
}
