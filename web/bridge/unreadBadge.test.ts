import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeHost, removeFakeHost } from "./fakeHost";
import { RecordingContext } from "./recordingContext";
import { UnreadBadge, type BadgeSurface, type SetUnreadPayload, type UnreadBadgeHost } from "./unreadBadge";
import { deferred } from "../../testkit/async";

const base = { logo: true } as unknown as CanvasImageSource;

/** A surface whose PNG is a readable stand-in: the text it drew and its font, as bytes. */
class FakeSurface implements BadgeSurface {
  readonly context = new RecordingContext();
  encode: () => Promise<Uint8Array | null> = async () => {
    const text = this.context.steps.find((step) => step.op === "fillText");
    return new TextEncoder().encode(text?.op === "fillText" ? `${text.text}@${text.font}` : "");
  };
  encodePng(): Promise<Uint8Array | null> {
    return this.encode();
  }
}

const decode = (bytes: number[] | null) => (bytes === null ? null : new TextDecoder().decode(new Uint8Array(bytes)));
const font = (px: number) => `bold ${px}px "Segoe UI", sans-serif`;

let sent: SetUnreadPayload[];
let surfaces: FakeSurface[];
let host: UnreadBadgeHost & {
  loadBaseImage: ReturnType<typeof vi.fn<() => Promise<CanvasImageSource>>>;
  send: ReturnType<typeof vi.fn<(payload: SetUnreadPayload) => Promise<unknown>>>;
};
let warn: ReturnType<typeof vi.spyOn>;

beforeEach(() => {
  sent = [];
  surfaces = [];
  host = {
    enabled: () => true,
    loadBaseImage: vi.fn(async () => base),
    createSurface: () => {
      const surface = new FakeSurface();
      surfaces.push(surface);
      return surface;
    },
    send: vi.fn(async (payload: SetUnreadPayload) => {
      sent.push(payload);
      return null;
    }),
  };
  warn = vi.spyOn(console, "warn").mockImplementation(() => {});
});

afterEach(removeFakeHost);

describe("updateUnreadBadge", () => {
  it("sends the first count of the page, even 0, and never an unchanged total", async () => {
    const badge = new UnreadBadge(host);
    await badge.update(0);
    await badge.update(0);
    await badge.update(5);
    await badge.update(5);
    await badge.update(0);
    expect(sent.map((payload) => payload.count)).toEqual([0, 5, 0]);
    expect(sent[0]).toEqual({ count: 0 });
    expect(sent[2]).toEqual({ count: 0 });
  });

  it.each([
    [5, "5", 14, 22],
    [42, "42", 11, 18],
    [250, "99+", 8, 13],
  ])("count %i shows %j at %i and %i pixels and reports the full count", async (count, text, trayPx, overlayPx) => {
    const badge = new UnreadBadge(host);
    await badge.update(count);
    expect(sent).toHaveLength(1);
    const payload = sent[0] as { count: number; tray: number[]; overlay: number[] };
    expect(payload.count).toBe(count);
    expect(decode(payload.tray)).toBe(`${text}@${font(trayPx)}`);
    expect(decode(payload.overlay)).toBe(`${text}@${font(overlayPx)}`);
    expect(payload.tray.every((byte) => Number.isInteger(byte) && byte >= 0 && byte <= 255)).toBe(true);
    const trayDraw = surfaces[0].context.steps.find((step) => step.op === "drawImage");
    expect(trayDraw).toEqual({ op: "drawImage", image: base, args: [0, 0, 32, 32] });
  });

  it("loads the base image once per page", async () => {
    const badge = new UnreadBadge(host);
    await badge.update(1);
    await badge.update(2);
    await badge.update(3);
    expect(host.loadBaseImage).toHaveBeenCalledTimes(1);
  });

  it("sends only the 0 when the count drops to 0 while the images for 3 are encoded", async () => {
    const encoding = deferred<Uint8Array | null>();
    const encodingStarted = deferred<void>();
    host.createSurface = () => {
      const surface = new FakeSurface();
      surface.encode = () => {
        encodingStarted.resolve();
        return encoding.promise;
      };
      return surface;
    };
    const badge = new UnreadBadge(host);
    const three = badge.update(3);
    await encodingStarted.promise;
    await badge.update(0);
    encoding.resolve(new Uint8Array([1]));
    await three;
    expect(sent).toEqual([{ count: 0 }]);
  });

  it("lets only the latest count send images when calls overlap on the base image", async () => {
    const loading = deferred<CanvasImageSource>();
    host.loadBaseImage.mockReturnValue(loading.promise);
    const badge = new UnreadBadge(host);
    const calls = [badge.update(3), badge.update(4)];
    loading.resolve(base);
    await Promise.all(calls);
    expect(sent.map((payload) => payload.count)).toEqual([4]);
  });

  it("warns and does not retry a count the host rejected; the next count is sent", async () => {
    host.send.mockRejectedValueOnce("bad tray image");
    const badge = new UnreadBadge(host);
    await badge.update(7);
    expect(warn).toHaveBeenCalledWith("unread badge", "bad tray image");
    await badge.update(7);
    expect(host.send).toHaveBeenCalledTimes(1);
    await badge.update(8);
    expect(host.send).toHaveBeenCalledTimes(2);
    expect(host.send.mock.calls[1][0].count).toBe(8);
  });

  it("warns when the base image does not load and tries it again for the next count", async () => {
    host.loadBaseImage.mockRejectedValueOnce(new Error("decode failed"));
    const badge = new UnreadBadge(host);
    await badge.update(2);
    expect(warn).toHaveBeenCalledWith("unread badge", new Error("decode failed"));
    expect(sent).toEqual([]);
    await badge.update(3);
    expect(sent.map((payload) => payload.count)).toEqual([3]);
  });

  it("sends an image whose encoding produced nothing as null", async () => {
    host.createSurface = () => {
      const surface = new FakeSurface();
      surface.encode = async () => null;
      return surface;
    };
    const badge = new UnreadBadge(host);
    await badge.update(1);
    expect(sent).toEqual([{ count: 1, tray: null, overlay: null }]);
  });

  it("refuses a count that is no unsigned 32-bit integer", async () => {
    const badge = new UnreadBadge(host);
    for (const bad of [-1, 2.5, Number.NaN, 2 ** 32]) await badge.update(bad);
    expect(sent).toEqual([]);
    expect(warn).toHaveBeenCalledTimes(4);
  });
});

describe("the page's badge", () => {
  async function pageBadge(search: string, desktop: boolean) {
    window.history.replaceState(null, "", "/index.html" + search);
    const fake = desktop ? installFakeHost() : null;
    vi.resetModules();
    const { updateUnreadBadge } = await import("./unreadBadge");
    await updateUnreadBadge(0);
    return fake;
  }

  afterEach(() => window.history.replaceState(null, "", "/"));

  it("reports the count through set_unread in the main window", async () => {
    const fake = await pageBadge("", true);
    expect(fake?.invoke.mock.calls).toEqual([["set_unread", { count: 0 }]]);
  });

  it("sends nothing from an image viewer window", async () => {
    const fake = await pageBadge("?viewer=f1&who=a&when=1&caption=", true);
    expect(fake?.invoke).not.toHaveBeenCalled();
  });

  it("sends nothing in a browser", async () => {
    // Were it to try, the missing host bridge would reject the command and the badge would warn.
    await pageBadge("", false);
    expect(warn).not.toHaveBeenCalled();
  });
});
