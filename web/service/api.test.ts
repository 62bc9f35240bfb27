import { describe, expect, it, vi } from "vitest";
import { ApiClient, ApiError, defaultBaseUrl } from "./api";
import { settings } from "../settings";

const BASE = "https://svc.test";

interface Sent {
  url: string;
  method: string;
  headers: Record<string, string>;
  body: BodyInit | null | undefined;
  signal: AbortSignal | null | undefined;
}

type Reply = { status: number; body?: string; type?: string } | "network";

// Well-formed records, so that a reply passes the client's shape checks.
const userRecord = { id: 1, nick: "ann", name: "", avatar: "", status: "", online: false };
const messageRecord = {
  id: 9,
  chat_id: 5,
  sender_id: 1,
  kind: "text",
  body: "hi",
  created_at: 1,
  deleted: false,
  reply_to: null,
  reactions: {},
};
const chatRecord = {
  id: 5,
  kind: "group",
  title: "T",
  members: [1],
  owner: 1,
  avatar: "",
  created_at: 1,
  last_message: null,
  last_read: 0,
  unread: 0,
  reads: {},
};
const joinRecord = { join: { url: "wss://media", token: "m" } };

/** The reply the service gives to a request, by method and path; an empty object where none is read. */
function wellFormedReply(method: string, path: string): unknown {
  const rules: [RegExp, unknown][] = [
    [/^POST \/api\/login$/, { token: "t", user: userRecord }],
    [/^POST \/api\/login-links$/, { url: "https://x/l", expires_at: 1 }],
    [/^(GET|PATCH|POST|DELETE) \/api\/me(\/avatar)?$/, userRecord],
    [/^GET \/api\/users$/, [userRecord]],
    [/^GET \/api\/chats$/, [chatRecord]],
    [/^POST \/api\/chats\/(direct|group)$/, chatRecord],
    [/^(POST|DELETE) \/api\/chats\/\d+\/avatar$/, chatRecord],
    [/^GET \/api\/chats\/\d+\/messages$/, [messageRecord]],
    [/^\w+ \/api\/chats\/\d+\/pins(\/\d+)?$/, [messageRecord]],
    [/^POST \/api\/chats\/\d+\/(messages|images|files|gifs)$/, messageRecord],
    [/^POST \/api\/messages\/\d+\/forward$/, messageRecord],
    [/^GET \/api\/(search|gifs)$/, []],
    [/^POST \/api\/echo-test$/, { url: "wss://media", listen: "l", publish: "p" }],
    [/^POST \/api\/(chats\/\d+\/call|calls\/\d+\/accept)$/, joinRecord],
    [/^GET \/api\/calls$/, { direct: null, voice: [] }],
  ];
  const key = `${method} ${path}`;
  return rules.find(([pattern]) => pattern.test(key))?.[1] ?? {};
}

function fakeFetch(given?: Reply) {
  const sent: Sent[] = [];
  const fetch = vi.fn(async (url: string, init: RequestInit = {}) => {
    sent.push({
      url,
      method: init.method ?? "GET",
      headers: (init.headers ?? {}) as Record<string, string>,
      body: init.body,
      signal: init.signal,
    });
    const reply = given ?? {
      status: 200,
      body: JSON.stringify(wellFormedReply(init.method ?? "GET", new URL(url).pathname)),
    };
    if (reply === "network") throw new TypeError("Failed to fetch");
    const headers = reply.type ? { "Content-Type": reply.type } : undefined;
    const hasBody = reply.status !== 204 && reply.status !== 304;
    return new Response(hasBody ? (reply.body ?? "") : null, { status: reply.status, headers });
  });
  return { fetch, sent };
}

function client(reply?: Reply, token: string | null = "tok") {
  const { fetch, sent } = fakeFetch(reply);
  const onUnauthorized = vi.fn();
  const api = new ApiClient({ baseUrl: BASE, token, onUnauthorized, fetch });
  return { api, sent, onUnauthorized };
}

/** Form parts as [name, text value or file name]. */
function formParts(body: unknown): [string, string][] {
  expect(body).toBeInstanceOf(FormData);
  return Array.from((body as FormData).entries()).map(([name, value]) => [
    name,
    typeof value === "string" ? value : value.name,
  ]);
}

const gif = new Blob(["g"], { type: "image/gif" });
const webp = new Blob(["w"], { type: "image/webp" });
const png = new Blob(["p"], { type: "image/png" });
const image = new Blob(["i"], { type: "image/webp" });

type Op = (api: ApiClient) => Promise<unknown>;
// [label, call, method, path with query, JSON body (undefined: none)]
const jsonOps: [string, Op, string, string, unknown][] = [
  [
    "login",
    (a) => a.login("ann", "pw", "ПК (Windows)"),
    "POST",
    "/api/login",
    { nick: "ann", password: "pw", device: "ПК (Windows)" },
  ],
  ["loginLink", (a) => a.loginLink(), "POST", "/api/login-links", undefined],
  ["logout", (a) => a.logout(), "POST", "/api/logout", undefined],
  ["changePassword", (a) => a.changePassword("a", "b"), "POST", "/api/password", { old: "a", new: "b" }],
  ["me", (a) => a.me(), "GET", "/api/me", undefined],
  ["rename", (a) => a.rename("Ann"), "PATCH", "/api/me", { name: "Ann" }],
  ["setStatus dnd", (a) => a.setStatus("dnd"), "PATCH", "/api/me", { status: "dnd" }],
  ["setStatus off", (a) => a.setStatus(""), "PATCH", "/api/me", { status: "" }],
  ["deleteAvatar", (a) => a.deleteAvatar(), "DELETE", "/api/me/avatar", undefined],
  ["users", (a) => a.users(), "GET", "/api/users", undefined],
  ["chats", (a) => a.chats(), "GET", "/api/chats", undefined],
  ["openDirect", (a) => a.openDirect(7), "POST", "/api/chats/direct", { user_id: 7 }],
  [
    "createGroup",
    (a) => a.createGroup("Team", [2, 3]),
    "POST",
    "/api/chats/group",
    { title: "Team", member_ids: [2, 3] },
  ],
  ["renameChat", (a) => a.renameChat(5, "New"), "PATCH", "/api/chats/5", { title: "New" }],
  ["deleteGroup", (a) => a.deleteGroup(5), "DELETE", "/api/chats/5", undefined],
  ["deleteChatAvatar", (a) => a.deleteChatAvatar(5), "DELETE", "/api/chats/5/avatar", undefined],
  ["addMember", (a) => a.addMember(5, 9), "POST", "/api/chats/5/members", { user_id: 9 }],
  ["removeMember", (a) => a.removeMember(5, 9), "DELETE", "/api/chats/5/members/9", undefined],
  ["messages defaults", (a) => a.messages(5), "GET", "/api/chats/5/messages?before=0&limit=50", undefined],
  ["messages page", (a) => a.messages(5, 1234, 20), "GET", "/api/chats/5/messages?before=1234&limit=20", undefined],
  ["send", (a) => a.send(5, "hi", 77), "POST", "/api/chats/5/messages", { body: "hi", reply_to: 77 }],
  ["send without reply", (a) => a.send(5, "hi", null), "POST", "/api/chats/5/messages", { body: "hi", reply_to: null }],
  ["markRead", (a) => a.markRead(5, 100), "POST", "/api/chats/5/read", { message_id: 100 }],
  ["edit", (a) => a.edit(100, "fixed"), "PATCH", "/api/messages/100", { body: "fixed" }],
  ["remove", (a) => a.remove(100), "DELETE", "/api/messages/100", undefined],
  ["forward", (a) => a.forward(100, 6), "POST", "/api/messages/100/forward", { chat_id: 6 }],
  ["react on", (a) => a.react(100, "👍", true), "POST", "/api/messages/100/reactions", { emoji: "👍", on: true }],
  ["react off", (a) => a.react(100, "👍", false), "POST", "/api/messages/100/reactions", { emoji: "👍", on: false }],
  ["pins", (a) => a.pins(5), "GET", "/api/chats/5/pins", undefined],
  ["pin", (a) => a.pin(5, 100), "POST", "/api/chats/5/pins", { message_id: 100 }],
  ["unpin", (a) => a.unpin(5, 100), "DELETE", "/api/chats/5/pins/100", undefined],
  ["search", (a) => a.search("a b&c=d"), "GET", "/api/search?q=a+b%26c%3Dd", undefined],
  ["search in chat", (a) => a.search("x y", 5), "GET", "/api/search?q=x+y&chat_id=5", undefined],
  ["gifs popular", (a) => a.gifs("", 0), "GET", "/api/gifs?q=&offset=0", undefined],
  ["gifs query", (a) => a.gifs("funny cat/&", 40), "GET", "/api/gifs?q=funny%20cat%2F%26&offset=40", undefined],
  ["sendGif", (a) => a.sendGif(5, "g1", null), "POST", "/api/chats/5/gifs", { id: "g1", reply_to: null }],
  ["sendGif reply", (a) => a.sendGif(5, "g1", 8), "POST", "/api/chats/5/gifs", { id: "g1", reply_to: 8 }],
  [
    "linkPreview",
    (a) => a.linkPreview("https://ex.am/p?a=1&b=2"),
    "GET",
    "/api/link-preview?url=https%3A%2F%2Fex.am%2Fp%3Fa%3D1%26b%3D2",
    undefined,
  ],
  ["echoTest", (a) => a.echoTest(), "POST", "/api/echo-test", undefined],
  ["call", (a) => a.call(5), "POST", "/api/chats/5/call", undefined],
  ["calls", (a) => a.calls(), "GET", "/api/calls", undefined],
  ["accept", (a) => a.accept(31), "POST", "/api/calls/31/accept", undefined],
  ["decline", (a) => a.decline(31), "POST", "/api/calls/31/decline", undefined],
  ["hangup", (a) => a.hangup(31), "POST", "/api/calls/31/hangup", undefined],
];

// [label, call, path, expected parts]
const formOps: [string, Op, string, [string, string][]][] = [
  ["uploadAvatar gif", (a) => a.uploadAvatar(gif), "/api/me/avatar", [["image", "avatar.gif"]]],
  ["uploadAvatar webp", (a) => a.uploadAvatar(webp), "/api/me/avatar", [["image", "avatar.webp"]]],
  ["uploadAvatar other type", (a) => a.uploadAvatar(png), "/api/me/avatar", [["image", "avatar.webp"]]],
  ["uploadChatAvatar gif", (a) => a.uploadChatAvatar(5, gif), "/api/chats/5/avatar", [["image", "avatar.gif"]]],
  ["uploadChatAvatar png", (a) => a.uploadChatAvatar(5, png), "/api/chats/5/avatar", [["image", "avatar.webp"]]],
  [
    "uploadImage with everything",
    (a) => a.uploadImage(5, image, "pic.webp", "look", 12, true),
    "/api/chats/5/images",
    [
      ["image", "pic.webp"],
      ["keep", "1"],
      ["caption", "look"],
      ["reply_to", "12"],
    ],
  ],
  [
    "uploadImage bare",
    (a) => a.uploadImage(5, image, "pic.webp", "", null, false),
    "/api/chats/5/images",
    [["image", "pic.webp"]],
  ],
  [
    "uploadImage caption only",
    (a) => a.uploadImage(5, image, "p.webp", "c", null, false),
    "/api/chats/5/images",
    [
      ["image", "p.webp"],
      ["caption", "c"],
    ],
  ],
];

describe("request shapes", () => {
  it("covers all 43 operations across the tables", () => {
    const names = new Set(
      [...jsonOps, ...formOps].map(([label]) => label.split(" ")[0]).concat("uploadFile", "file", "linkPreviewImage"),
    );
    expect(names.size).toBe(43);
  });

  it.each(jsonOps)("%s", async (_label, op, method, path, body) => {
    const { api, sent } = client();
    await op(api);
    expect(sent).toHaveLength(1);
    const [req] = sent;
    expect(req.method).toBe(method);
    expect(req.url).toBe(BASE + path);
    if (body === undefined) {
      expect(req.body).toBeUndefined();
      expect(req.headers).toEqual({ Authorization: "Bearer tok" });
    } else {
      expect(JSON.parse(req.body as string)).toEqual(body);
      expect(req.headers).toEqual({ Authorization: "Bearer tok", "Content-Type": "application/json" });
    }
  });

  it.each(formOps)("%s", async (_label, op, path, parts) => {
    const { api, sent } = client();
    await op(api);
    const [req] = sent;
    expect(req.method).toBe("POST");
    expect(req.url).toBe(BASE + path);
    // The platform writes the multipart content type with its boundary.
    expect(req.headers).toEqual({ Authorization: "Bearer tok" });
    expect(formParts(req.body)).toEqual(parts);
  });

  it("sends the image blob itself as the image part", async () => {
    const { api, sent } = client();
    await api.uploadImage(5, image, "pic.webp", "", null, false);
    const part = (sent[0].body as FormData).get("image") as File;
    expect(await part.text()).toBe("i");
  });

  it.each([
    ["file", (a: ApiClient) => a.file("ab/c d"), "/api/files/ab%2Fc%20d"],
    ["file avatars", (a: ApiClient) => a.file("f1", "avatars"), "/api/avatars/f1"],
    [
      "linkPreviewImage",
      (a: ApiClient) => a.linkPreviewImage("https://ex.am/a b"),
      "/api/link-preview/image?url=https%3A%2F%2Fex.am%2Fa%20b",
    ],
  ])("%s", async (_label, op, path) => {
    const { api, sent } = client({ status: 200, body: "PNGDATA", type: "image/png" });
    const blob = await op(api);
    expect(sent[0]).toMatchObject({ method: "GET", url: BASE + path, headers: { Authorization: "Bearer tok" } });
    expect(sent[0].body).toBeUndefined();
    expect(blob.type).toBe("image/png");
    expect(await blob.text()).toBe("PNGDATA");
  });

  it("sends no Authorization without a token, also when the token is empty", async () => {
    for (const token of [null, ""]) {
      const { api, sent } = client(undefined, token);
      await api.users();
      await api.send(1, "x", null);
      await api.file("f");
      expect(sent.map((s) => s.headers)).toEqual([{}, { "Content-Type": "application/json" }, {}]);
    }
  });

  it("uses the token set later and drops it after setToken(null)", async () => {
    const { api, sent } = client(undefined, null);
    api.setToken("new");
    await api.users();
    api.setToken(null);
    await api.users();
    expect(sent.map((s) => s.headers)).toEqual([{ Authorization: "Bearer new" }, {}]);
  });

  it("defaults baseUrl to https:// plus the service host", () => {
    expect(defaultBaseUrl()).toBe("https://" + settings.serviceHost);
    expect(new ApiClient().baseUrl).toBe("https://" + settings.serviceHost);
  });

  it("returns the decoded reply", async () => {
    const { api } = client({ status: 200, body: JSON.stringify([userRecord]) });
    expect(await api.users()).toEqual([userRecord]);
  });
});

describe("errors", () => {
  // [label, reply, token, expected status, expected code (null: resolves), onUnauthorized calls]
  const cases: [string, Reply, string | null, number, string | null, number][] = [
    ["401 with a token", { status: 401, body: '{"error":"unauthorized"}' }, "tok", 401, "unauthorized", 1],
    ["401 without a token", { status: 401, body: '{"error":"bad_credentials"}' }, null, 401, "bad_credentials", 0],
    ["401 with an empty token", { status: 401, body: "" }, "", 401, "http_401", 0],
    ["empty 502", { status: 502, body: "" }, "tok", 502, "http_502", 0],
    ["JSON error body", { status: 409, body: '{"error":"busy"}' }, "tok", 409, "busy", 0],
    ["error field null", { status: 400, body: '{"error":null}' }, "tok", 400, "http_400", 0],
    ["error in an array", { status: 400, body: '[{"error":"x"}]' }, "tok", 400, "http_400", 0],
    ["non-JSON error body", { status: 500, body: "<html>oops</html>" }, "tok", 500, "http_500", 0],
    ["network failure", "network", "tok", 0, "network", 0],
  ];

  it.each(cases)("%s", async (_label, reply, token, status, code, unauthorized) => {
    const { api, onUnauthorized } = client(reply, token);
    const error = await api.users().catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ApiError);
    expect(error).toMatchObject({ status, code, message: code });
    expect(onUnauthorized).toHaveBeenCalledTimes(unauthorized);
  });

  it.each([
    ["empty 204", { status: 204 }],
    ["empty 200", { status: 200, body: "" }],
    ["non-JSON 200", { status: 200, body: "ok" }],
  ])("%s resolves with an empty object", async (_label, reply) => {
    const { api } = client(reply);
    expect(await api.logout()).toEqual({});
  });

  it("calls onUnauthorized before the caller sees the rejection", async () => {
    const order: string[] = [];
    const { fetch } = fakeFetch({ status: 401, body: "" });
    const api = new ApiClient({ baseUrl: BASE, token: "t", fetch, onUnauthorized: () => order.push("signed out") });
    await api.chats().catch(() => order.push("rejected"));
    expect(order).toEqual(["signed out", "rejected"]);
  });

  it("reads the token when the reply arrives: a 401 after sign-out does not sign out again", async () => {
    let answer: (r: Response) => void = () => {};
    const fetch = vi.fn(() => new Promise<Response>((resolve) => (answer = resolve)));
    const onUnauthorized = vi.fn();
    const api = new ApiClient({ baseUrl: BASE, token: "t", fetch, onUnauthorized });
    const pending = api.chats().catch((e: unknown) => e);
    api.setToken(null);
    answer(new Response("", { status: 401 }));
    expect(await pending).toMatchObject({ status: 401, code: "http_401" });
    expect(onUnauthorized).not.toHaveBeenCalled();
  });

  it("hands onUnauthorized the token the refused request was sent with", async () => {
    let answer: (r: Response) => void = () => {};
    const fetch = vi.fn(() => new Promise<Response>((resolve) => (answer = resolve)));
    const onUnauthorized = vi.fn();
    const api = new ApiClient({ baseUrl: BASE, token: "old", fetch, onUnauthorized });
    const pending = api.users().catch((e: unknown) => e);
    api.setToken("new");
    answer(new Response("", { status: 401 }));
    await pending;
    expect(onUnauthorized).toHaveBeenCalledWith("old");
  });

  it("still rejects with the ApiError when onUnauthorized throws", async () => {
    const { fetch } = fakeFetch({ status: 401, body: '{"error":"expired"}' });
    const boom = new Error("boom");
    const api = new ApiClient({
      baseUrl: BASE,
      token: "t",
      fetch,
      onUnauthorized: () => {
        throw boom;
      },
    });
    const seen: unknown[] = [];
    const original = globalThis.queueMicrotask;
    globalThis.queueMicrotask = (cb) => {
      try {
        cb();
      } catch (e) {
        seen.push(e);
      }
    };
    try {
      await expect(api.chats()).rejects.toMatchObject({ code: "expired" });
    } finally {
      globalThis.queueMicrotask = original;
    }
    expect(seen).toEqual([boom]);
  });

  it.each([
    ["file", (a: ApiClient) => a.file("f")],
    ["avatar", (a: ApiClient) => a.file("f", "avatars")],
    ["link-preview picture", (a: ApiClient) => a.linkPreviewImage("https://x")],
  ])("%s fetch reports 401 as http_401 without signing out and without reading the body", async (_l, op) => {
    const { api, onUnauthorized } = client({ status: 401, body: '{"error":"unauthorized"}' });
    await expect(op(api)).rejects.toMatchObject({ status: 401, code: "http_401" });
    expect(onUnauthorized).not.toHaveBeenCalled();
  });

  it("blob fetches report a missing reply as network", async () => {
    const { api } = client("network");
    await expect(api.file("f")).rejects.toMatchObject({ status: 0, code: "network" });
    await expect(api.linkPreviewImage("https://x")).rejects.toMatchObject({ status: 0, code: "network" });
  });

  it("uploadImage aborted through its signal is cancelled; other failures stay network", async () => {
    const fetch = vi.fn(
      (_url: string, init?: RequestInit) =>
        new Promise<Response>((_resolve, reject) => {
          init?.signal?.addEventListener("abort", () => reject(new DOMException("aborted", "AbortError")));
        }),
    );
    const api = new ApiClient({ baseUrl: BASE, token: "t", fetch });
    const stop = new AbortController();
    const pending = api.uploadImage(5, image, "p.webp", "", null, false, stop.signal);
    expect(fetch.mock.calls[0][1]?.signal).toBe(stop.signal);
    stop.abort();
    await expect(pending).rejects.toMatchObject({ status: 0, code: "cancelled" });

    const { api: down } = client("network");
    await expect(
      down.uploadImage(5, image, "p.webp", "", null, false, new AbortController().signal),
    ).rejects.toMatchObject({
      code: "network",
    });
  });
});

class FakeXhr {
  static last: FakeXhr;
  method = "";
  url = "";
  headers: Record<string, string> = {};
  body: unknown;
  status = 0;
  responseText = "";
  aborted = false;
  upload: { onprogress: ((e: { loaded: number }) => void) | null } = { onprogress: null };
  onload: (() => void) | null = null;
  onerror: (() => void) | null = null;
  ontimeout: (() => void) | null = null;
  onabort: (() => void) | null = null;

  constructor() {
    FakeXhr.last = this;
  }
  open(method: string, url: string) {
    this.method = method;
    this.url = url;
  }
  setRequestHeader(name: string, value: string) {
    this.headers[name] = value;
  }
  send(body: unknown) {
    this.body = body;
  }
  abort() {
    this.aborted = true;
    this.onabort?.();
  }
  progress(loaded: number) {
    this.upload.onprogress?.({ loaded });
  }
  respond(status: number, text: string) {
    this.status = status;
    this.responseText = text;
    this.onload?.();
  }
}

describe("uploadFile", () => {
  function uploader(token: string | null = "tok") {
    const onUnauthorized = vi.fn();
    const api = new ApiClient({
      baseUrl: BASE,
      token,
      onUnauthorized,
      xhr: () => new FakeXhr() as unknown as XMLHttpRequest,
    });
    return { api, onUnauthorized };
  }
  const named = (name: string) => new File(["0123456789"], name, { type: "text/plain" });

  it.each([
    ["name only", named("my file&.txt"), null, false, "/api/chats/5/files?name=my+file%26.txt"],
    ["keep and reply", named("a.pdf"), 44, true, "/api/chats/5/files?name=a.pdf&keep=1&reply_to=44"],
    ["empty name", named(""), null, true, "/api/chats/5/files?name=file&keep=1"],
    ["blob without a name", new Blob(["x"]), 3, false, "/api/chats/5/files?name=file&reply_to=3"],
  ])("%s", async (_label, file, replyTo, keep, path) => {
    const { api } = uploader();
    const pending = api.uploadFile(5, file, replyTo, keep);
    const xhr = FakeXhr.last;
    expect(xhr.method).toBe("POST");
    expect(xhr.url).toBe(BASE + path);
    expect(xhr.headers).toEqual({ Authorization: "Bearer tok", "Content-Type": "application/octet-stream" });
    expect(xhr.body).toBe(file);
    xhr.respond(200, JSON.stringify(messageRecord));
    expect(await pending).toEqual(messageRecord);
  });

  it("sends no Authorization without a token", () => {
    const { api } = uploader(null);
    void api.uploadFile(5, named("a"), null, false);
    expect(FakeXhr.last.headers).toEqual({ "Content-Type": "application/octet-stream" });
  });

  it("reports progress, then resolves; an empty success body is a malformed reply", async () => {
    const { api } = uploader();
    const progress: number[] = [];
    const pending = api.uploadFile(5, named("a"), null, false, (n) => progress.push(n));
    FakeXhr.last.progress(4);
    FakeXhr.last.progress(10);
    FakeXhr.last.respond(201, "");
    await expect(pending).rejects.toMatchObject({ status: 201, code: "bad_reply" });
    expect(progress).toEqual([4, 10]);
  });

  it.each([
    ["401 with a token signs out first", "tok", 401, '{"error":"unauthorized"}', "unauthorized", 1],
    ["401 without a token", null, 401, "", "http_401", 0],
    ["error field", "tok", 413, '{"error":"too_big"}', "too_big", 0],
    ["non-JSON error body", "tok", 500, "Internal", "http_500", 0],
  ])("%s", async (_label, token, status, text, code, calls) => {
    const { api, onUnauthorized } = uploader(token);
    const pending = api.uploadFile(5, named("a"), null, false);
    FakeXhr.last.respond(status, text);
    await expect(pending).rejects.toMatchObject({ status, code });
    expect(onUnauthorized).toHaveBeenCalledTimes(calls);
  });

  it("a network error rejects with network", async () => {
    const { api } = uploader();
    const pending = api.uploadFile(5, named("a"), null, false);
    FakeXhr.last.onerror?.();
    await expect(pending).rejects.toMatchObject({ status: 0, code: "network" });
  });

  it("an abort mid-transfer rejects with cancelled and reports no further progress", async () => {
    const { api } = uploader();
    const stop = new AbortController();
    const progress: number[] = [];
    const pending = api.uploadFile(5, named("a"), null, false, (n) => progress.push(n), stop.signal);
    const xhr = FakeXhr.last;
    xhr.progress(3);
    stop.abort();
    xhr.progress(7);
    expect(xhr.aborted).toBe(true);
    await expect(pending).rejects.toMatchObject({ status: 0, code: "cancelled" });
    expect(progress).toEqual([3]);
  });

  it("an abort after completion has no effect", async () => {
    const { api } = uploader();
    const stop = new AbortController();
    const pending = api.uploadFile(5, named("a"), null, false, undefined, stop.signal);
    FakeXhr.last.respond(200, JSON.stringify(messageRecord));
    stop.abort();
    expect(FakeXhr.last.aborted).toBe(false);
    expect(await pending).toEqual(messageRecord);
  });

  it("a signal aborted before the start sends nothing", async () => {
    const { api } = uploader();
    const stop = new AbortController();
    stop.abort();
    const before = FakeXhr.last;
    await expect(api.uploadFile(5, named("a"), null, false, undefined, stop.signal)).rejects.toMatchObject({
      code: "cancelled",
    });
    expect(FakeXhr.last).toBe(before);
  });
});
