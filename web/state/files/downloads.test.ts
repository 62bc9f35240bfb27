import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../../service/api";
import type { FileBody, Message } from "../../service/types";
import { DownloadTracker, type DownloadBridge, type DownloadState } from "./downloads";

const message = (id: number): Message => ({
  id,
  chat_id: 1,
  sender_id: 2,
  kind: "file",
  body: "",
  created_at: 0,
  deleted: false,
  reply_to: null,
  reactions: {},
});
const body = (name: string, file = "f/1 ?", size = 5000): FileBody => ({ file, name, size, mime: "application/zip" });

function setup(options: { desktop?: boolean; dialog?: string | null } = {}) {
  let now = 10_000;
  const channels: ((message: unknown) => void)[] = [];
  let finishDownload: { resolve: () => void; reject: (e: unknown) => void } | null = null;
  const invoke = vi.fn((command: string, _payload: Record<string, unknown>): Promise<unknown> => {
    if (command === "plugin:dialog|save")
      return Promise.resolve(options.dialog === undefined ? "/home/u/out.zip" : options.dialog);
    return new Promise<unknown>((resolve, reject) => {
      finishDownload = { resolve: () => resolve(null), reject };
    });
  });
  const bridge: DownloadBridge = {
    isDesktop: options.desktop ?? true,
    invoke,
    createChannel: (onMessage) => {
      channels.push(onMessage);
      return { ref: { __vyntraChannel: channels.length } };
    },
    saveBlobAs: vi.fn(async () => true),
  };
  const api = {
    baseUrl: "https://svc.example",
    token: "tok" as string | null,
    file: vi.fn(async () => new Blob(["bytes"])),
  };
  const tracker = new DownloadTracker({ api: () => api, bridge, now: () => now });
  const published: (DownloadState | undefined)[] = [];
  tracker.downloadsStore.subscribe(() => published.push(tracker.downloadsStore.get(7)));
  return {
    tracker,
    invoke,
    bridge,
    api,
    published,
    channel: (n: number) => channels[n],
    tick: (ms: number) => void (now += ms),
    finish: () => finishDownload!.resolve(),
    fail: (e: unknown) => finishDownload!.reject(e),
  };
}

const settle = () => new Promise((r) => setTimeout(r, 0));

describe("DownloadTracker on the desktop", () => {
  it("offers the base name with its extension filter and calls download_file with the encoded id and the token", async () => {
    const t = setup();
    void t.tracker.startDownload(message(7), body("../../docs/archive.tar.gz"));
    await settle();
    expect(t.invoke.mock.calls[0]).toEqual([
      "plugin:dialog|save",
      {
        options: {
          defaultPath: "archive.tar.gz",
          filters: [
            { name: "GZ", extensions: ["gz"] },
            { name: "Все файлы", extensions: ["*"] },
          ],
        },
      },
    ]);
    expect(t.invoke.mock.calls[1]).toEqual([
      "download_file",
      {
        url: "https://svc.example/api/files/f%2F1%20%3F",
        token: "tok",
        path: "/home/u/out.zip",
        onProgress: { __vyntraChannel: 1 },
      },
    ]);
  });

  it.each([
    ["notes", []],
    [
      "C:\\Users\\x\\report.pdf",
      [
        { name: "PDF", extensions: ["pdf"] },
        { name: "Все файлы", extensions: ["*"] },
      ],
    ],
    ["trailing.", []],
  ])("the dialog for %s", async (name, filters) => {
    const t = setup({ dialog: null });
    await t.tracker.startDownload(message(7), body(name));
    const options = (t.invoke.mock.calls[0][1] as { options: { defaultPath: string; filters: unknown } }).options;
    expect(options.filters).toEqual(filters);
    expect(options.defaultPath).not.toMatch(/[\\/]/);
    // Cancelled: nothing more.
    expect(t.invoke).toHaveBeenCalledTimes(1);
    expect(t.tracker.downloadsStore.get(7)).toBeUndefined();
  });

  it("publishes the first progress at once, then at most every 100 ms, and the finished state at once", async () => {
    const t = setup();
    const done = t.tracker.startDownload(message(7), body("a.zip"));
    await settle();
    expect(t.published).toEqual([{ progress: 0, total: 5000 }]);
    const progress = t.channel(0);
    progress(100);
    t.tick(50);
    progress(200);
    t.tick(50);
    progress(300); // exactly 100 ms: not yet
    t.tick(1);
    progress(400);
    t.tick(30);
    progress(4999);
    t.finish();
    await done;
    expect(t.published).toEqual([
      { progress: 0, total: 5000 },
      { progress: 100, total: 5000 },
      { progress: 400, total: 5000 },
      { progress: 5000, total: 5000, path: "/home/u/out.zip" },
    ]);
  });

  it("keeps the bytes reached and the host's text on failure, and may start again", async () => {
    const t = setup();
    const first = t.tracker.startDownload(message(7), body("a.zip"));
    await settle();
    t.channel(0)(1234);
    // Already running: a second start does nothing.
    await t.tracker.startDownload(message(7), body("a.zip"));
    expect(t.invoke).toHaveBeenCalledTimes(2);
    t.fail("not our server");
    await first;
    expect(t.tracker.downloadsStore.get(7)).toEqual({ progress: 1234, total: 5000, error: "not our server" });

    const again = t.tracker.startDownload(message(7), body("a.zip"));
    await settle();
    expect(t.tracker.downloadsStore.get(7)).toEqual({ progress: 0, total: 5000 });
    t.finish();
    await again;
    expect(t.tracker.downloadsStore.get(7)?.path).toBe("/home/u/out.zip");
  });

  it("sends an empty token when none is held", async () => {
    const t = setup();
    t.api.token = null;
    void t.tracker.startDownload(message(7), body("a.zip"));
    await settle();
    expect(t.invoke.mock.calls[1][1]).toMatchObject({ token: "" });
  });
});

describe("DownloadTracker in a browser", () => {
  it("hands the fetched file to the browser's download under its base name and keeps no state", async () => {
    const t = setup({ desktop: false });
    await t.tracker.startDownload(message(7), body("dir/x.txt", "f1"));
    expect(t.api.file).toHaveBeenCalledWith("f1");
    expect(t.bridge.saveBlobAs).toHaveBeenCalledWith(expect.any(Blob), "x.txt");
    expect(t.invoke).not.toHaveBeenCalled();
    expect(t.published).toEqual([]);
  });

  it("saves nothing when the fetch fails", async () => {
    const t = setup({ desktop: false });
    t.api.file.mockRejectedValueOnce(new ApiError(410, "http_410"));
    await t.tracker.startDownload(message(7), body("x.txt"));
    expect(t.bridge.saveBlobAs).not.toHaveBeenCalled();
  });
});
