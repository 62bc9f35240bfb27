import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../../service/api";
import type { Message } from "../../service/types";
import type { PreparedImage } from "./images";
import type { UnsureSend } from "../controller/unsureSend";
import { UploadQueue, type UploadApi, type UploadController } from "./uploads";

interface Call {
  kind: "image" | "file" | "text";
  name: string;
  caption?: string;
  replyTo: number | null;
  keep?: boolean;
  token: string | null;
  onProgress?: (sent: number) => void;
  signal?: AbortSignal;
  succeed(): void;
  fail(code: string, status?: number): void;
}

let nextMessageId = 100;
const message = (chatId: number): Message => ({
  id: nextMessageId++,
  chat_id: chatId,
  sender_id: 1,
  kind: "image",
  body: "{}",
  created_at: 0,
  deleted: false,
  reply_to: null,
  reactions: {},
});

/** A fake service: every request waits until the test answers it; an abort rejects as the real client does. */
function setup(options: { clock?: () => number } = {}) {
  const calls: Call[] = [];
  /** Lost answers being settled: what the queue expects to find, and how the test settles it. */
  const unsure: { expected: UnsureSend; settle(stored: Message | null): void }[] = [];
  const ingested: Message[] = [];
  const revoked: string[] = [];
  const sessionListeners = new Set<() => void>();

  function request(entry: Omit<Call, "succeed" | "fail">, chatId: number): Promise<Message> {
    return new Promise<Message>((resolve, reject) => {
      const call: Call = {
        ...entry,
        succeed: () => resolve(message(chatId)),
        fail: (code, status = 500) => reject(new ApiError(status, code)),
      };
      entry.signal?.addEventListener("abort", () => reject(new ApiError(0, "cancelled")));
      calls.push(call);
    });
  }

  const api: UploadApi = {
    token: "t1",
    uploadImage(chatId, _blob, filename, caption, replyTo, keep, signal) {
      return request({ kind: "image", name: filename, caption, replyTo, keep, signal, token: api.token }, chatId);
    },
    uploadFile(chatId, file, replyTo, keep, onProgress, signal) {
      return request(
        { kind: "file", name: file.name ?? "", replyTo, keep, onProgress, signal, token: api.token },
        chatId,
      );
    },
  };
  const controller: UploadController = {
    api,
    ingest: (m) => void ingested.push(m),
    send: (chatId, text, replyTo) => request({ kind: "text", name: text, replyTo, token: api.token }, chatId),
    beforeUpload: (chatId, upload, replyTo) => ({ chatId, text: "", upload, replyTo, senderId: 1, after: 0 }),
    settleUnsureSend: (expected) => new Promise((resolve) => unsure.push({ expected, settle: resolve })),
  };
  const queue = new UploadQueue(controller, {
    now: options.clock,
    revokeObjectUrl: (url) => void revoked.push(url),
    watchSession: (listener) => {
      sessionListeners.add(listener);
      return () => sessionListeners.delete(listener);
    },
  });
  const signOut = () => {
    api.token = null;
    for (const listener of sessionListeners) listener();
  };
  return { queue, calls, ingested, revoked, api, signOut, unsure };
}

const image = (n: number): PreparedImage => ({
  blob: new Blob([new Uint8Array(10 * n)], { type: "image/webp" }),
  filename: `image${n}.webp`,
  url: `blob:img/${n}`,
  w: 1,
  h: 1,
});
const file = (name: string, size = 1000) => new File([new Uint8Array(size)], name);

/** Lets the queue's awaits run. */
const settle = () => new Promise((r) => setTimeout(r, 0));

async function answerAll(calls: Call[], from = 0) {
  // Answers each request as it comes, until the queue goes quiet.
  for (let i = from; ; i++) {
    await settle();
    if (i >= calls.length) return;
    calls[i].succeed();
  }
}

describe("UploadQueue", () => {
  it("numbers items then the batch from one counter, images first", () => {
    const { queue } = setup();
    queue.enqueueUploads(5, [image(1), image(2)], [file("a.txt")], "", null, false);
    const [batch] = queue.uploadsStore.get();
    expect(batch.items.map((i) => [i.id, i.kind, i.name])).toEqual([
      [1, "image", "image1.webp"],
      [2, "image", "image2.webp"],
      [3, "file", "a.txt"],
    ]);
    expect(batch.id).toBe(4);
    expect(batch.items.map((i) => i.state)).toEqual(["sending", "waiting", "waiting"]);
  });

  it("gives the text to the last image as its caption and the reply to the first message only", async () => {
    const { queue, calls, ingested } = setup();
    queue.enqueueUploads(5, [image(1), image(2), image(3)], [], "подпись", 42, true);
    await answerAll(calls);
    expect(calls.map((c) => [c.kind, c.caption, c.replyTo, c.keep])).toEqual([
      ["image", "", 42, true],
      ["image", "", null, true],
      ["image", "подпись", null, true],
    ]);
    expect(ingested).toHaveLength(3);
    expect(queue.uploadsStore.get()).toEqual([]);
  });

  it("sends the text after a batch of files, and after a batch whose only image failed, with the reply", async () => {
    const { queue, calls } = setup();
    queue.enqueueUploads(5, [], [file("a"), file("")], "текст", 7, false);
    await answerAll(calls);
    expect(calls.map((c) => [c.kind, c.name, c.replyTo])).toEqual([
      ["file", "a", 7],
      ["file", "", null],
      ["text", "текст", null],
    ]);
    expect(queue.uploadsStore.get()).toEqual([]);

    const failed = setup();
    failed.queue.enqueueUploads(5, [image(1)], [], "текст", 7, false);
    await settle();
    failed.calls[0].fail("too_large", 413);
    await answerAll(failed.calls, 1);
    expect(failed.calls.map((c) => [c.kind, c.caption ?? c.name, c.replyTo])).toEqual([
      ["image", "текст", 7],
      ["text", "текст", 7],
    ]);
    // The failed item stays with its error; an HTTP error is known not to have stored anything.
    const [batch] = failed.queue.uploadsStore.get();
    expect(batch.items.map((i) => [i.state, i.error?.code])).toEqual([["failed", "too_large"]]);
    expect(failed.unsure).toEqual([]);
  });

  it.each([
    ["stored: it leaves as sent, its caption and reply used", true, [["file", "a", null]], []],
    [
      "not stored: it stays failed, the reply goes with the file and the text after it",
      false,
      [
        ["file", "a", 7],
        ["text", "подпись", null],
      ],
      [["failed", "network"]],
    ],
  ])("an image whose answer is lost is settled by the service: %s", async (_label, stored, after, left) => {
    const { queue, calls, ingested, unsure } = setup();
    queue.enqueueUploads(5, [image(1)], [file("a", 300)], "подпись", 7, false);
    await settle();
    calls[0].fail("network", 0);
    await settle();
    // Until the service tells, the item shows the failure and nothing else goes out.
    expect(queue.uploadsStore.get()[0].items.map((i) => [i.state, i.error?.code])).toEqual([
      ["failed", "network"],
      ["waiting", undefined],
    ]);
    expect(calls).toHaveLength(1);
    expect(unsure.map((u) => [u.expected.upload, u.expected.replyTo])).toEqual([
      [{ kind: "image", caption: "подпись", w: 1, h: 1 }, 7],
    ]);

    unsure[0].settle(stored ? message(5) : null);
    await answerAll(calls, 1);
    expect(calls.slice(1).map((c) => [c.kind, c.name, c.replyTo])).toEqual(after);
    expect(unsure.map((u) => u.expected.upload).slice(1)).toEqual([]);
    expect(ingested).toHaveLength(1); // the file; the stored image came in by itself
    expect(queue.uploadsStore.get().flatMap((b) => b.items.map((i) => [i.state, i.error?.code]))).toEqual(left);
  });

  it("a file whose answer is lost is looked for by its name and size", async () => {
    const { queue, calls, unsure } = setup();
    queue.enqueueUploads(5, [], [file("отчёт.pdf", 1234), file("")], "", null, false);
    await settle();
    calls[0].fail("network", 0);
    await settle();
    expect(unsure.map((u) => u.expected.upload)).toEqual([{ kind: "file", name: "отчёт.pdf", size: 1234 }]);
    unsure[0].settle(message(5));
    await settle();
    calls[1].fail("network", 0);
    await settle();
    expect(unsure.map((u) => u.expected.upload)).toContainEqual({ kind: "file", name: "file", size: 1000 });
    unsure[1].settle(null);
    await settle();
    expect(queue.uploadsStore.get()[0].items.map((i) => [i.name, i.state])).toEqual([["file", "failed"]]);
  });

  it("moves the caption to a text message when the sending image is cancelled", async () => {
    const { queue, calls, revoked } = setup();
    queue.enqueueUploads(5, [image(1)], [], "подпись", null, false);
    await settle();
    queue.cancelUpload(1);
    await answerAll(calls, 1);
    expect(calls.map((c) => [c.kind, c.caption ?? c.name, c.signal?.aborted])).toEqual([
      ["image", "подпись", true],
      ["text", "подпись", undefined],
    ]);
    expect(revoked).toEqual(["blob:img/1"]);
    expect(queue.uploadsStore.get()).toEqual([]);
  });

  it("removes a waiting item without any request, and the batch with its last item", async () => {
    const { queue, calls, revoked } = setup();
    queue.enqueueUploads(5, [], [file("a")], "", null, false);
    queue.enqueueUploads(6, [image(1)], [], "", null, false);
    const listener = vi.fn();
    queue.uploadsStore.subscribe(listener);
    const before = queue.uploadsStore.get();
    queue.cancelUpload(3);
    expect(listener).toHaveBeenCalledTimes(1);
    expect(queue.uploadsStore.get()).not.toBe(before);
    expect(queue.uploadsStore.get().map((b) => b.chatId)).toEqual([5]);
    expect(revoked).toEqual(["blob:img/1"]);
    await answerAll(calls);
    expect(calls.map((c) => c.kind)).toEqual(["file"]);
  });

  it("sends one item at a time across batches, in the order they were queued", async () => {
    const { queue, calls } = setup();
    queue.enqueueUploads(5, [], [file("a"), file("b")], "", null, false);
    queue.enqueueUploads(6, [], [file("c")], "", null, false);
    await settle();
    expect(calls.map((c) => c.name)).toEqual(["a"]);
    queue.enqueueUploads(7, [], [file("d")], "", null, false);
    await answerAll(calls);
    expect(calls.map((c) => c.name)).toEqual(["a", "b", "c", "d"]);
  });

  it("notifies file progress at most every 100 ms, plus the final count", async () => {
    let now = 1000;
    const { queue, calls } = setup({ clock: () => now });
    queue.enqueueUploads(5, [], [file("big", 1000)], "", null, false);
    await settle();
    const seen: number[] = [];
    queue.uploadsStore.subscribe(() => seen.push(queue.uploadsStore.get()[0]?.items[0]?.sent ?? -1));
    const progress = calls[0].onProgress!;
    for (const [at, sent] of [
      [1050, 100],
      [1100, 200],
      [1150, 300],
      [1199, 400],
      [1210, 500],
      [1220, 1000],
    ] as const) {
      now = at;
      progress(sent);
    }
    expect(seen).toEqual([200, 500, 1000]);
  });

  it("aborts the running upload at sign-out and sends nothing queued under the next session", async () => {
    const { queue, calls, api, signOut, revoked } = setup();
    queue.enqueueUploads(5, [image(1)], [file("a")], "подпись", null, false);
    queue.enqueueUploads(6, [], [file("b")], "текст", null, false);
    await settle();
    signOut();
    expect(calls[0].signal!.aborted).toBe(true);
    expect(queue.uploadsStore.get()).toEqual([]);
    expect(revoked).toEqual(["blob:img/1"]);

    api.token = "t2";
    await answerAll(calls, 1);
    expect(calls).toHaveLength(1);

    queue.enqueueUploads(6, [], [file("new")], "", null, false);
    await answerAll(calls, 1);
    expect(calls.map((c) => [c.name, c.token])).toEqual([
      ["image1.webp", "t1"],
      ["new", "t2"],
    ]);
  });

  it("checks the session before each send even without a sign-out notice", async () => {
    const { queue, calls, api } = setup();
    queue.enqueueUploads(5, [], [file("a"), file("b")], "текст", null, false);
    await settle();
    api.token = "other";
    calls[0].succeed();
    await answerAll(calls, 1);
    expect(calls.map((c) => c.name)).toEqual(["a"]);
    expect(queue.uploadsStore.get()).toEqual([]);
  });
});
