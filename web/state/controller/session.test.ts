import { describe, expect, it, vi } from "vitest";
import { build, chat, deferred, flush, msg, page, reply, settle, user, type Built } from "./testkit";

// The session token, login, start, and sign-out (one at a time, stale replies dropped).

const ME = 1;

async function signedIn(token = "tok-1"): Promise<Built> {
  const b = build({ token });
  await b.c.tokenRead;
  b.c.start();
  b.store.set({ me: user(ME, "alice"), users: { 1: user(1, "alice"), 2: user(2, "bob") }, chats: { 5: chat(5) } });
  return b;
}

describe("the session token at page load", () => {
  it("gives the stored token to the api once the read finished", async () => {
    const b = build({ token: "tok-stored" });
    expect(b.c.loggedIn).toBe(false);
    await b.c.tokenRead;
    expect(b.c.loggedIn).toBe(true);
    expect(b.c.api.token).toBe("tok-stored");
    expect(b.tokens.log).toEqual(["read"]);
  });

  it("stays signed out without a stored token", async () => {
    const b = build();
    await b.c.tokenRead;
    expect(b.c.loggedIn).toBe(false);
    b.c.start();
    expect(b.sockets).toHaveLength(0);
  });

  it("a 401 before the first ready signs the page out", async () => {
    const b = build({ token: "tok-old" });
    await b.c.tokenRead;
    b.c.start();
    b.svc.on("GET /api/users", reply(401, { error: "unauthorized" }));
    b.svc.on("GET /api/chats", reply(401, { error: "unauthorized" }));
    b.svc.on("GET /api/calls", reply(401, { error: "unauthorized" }));
    let resets = 0;
    b.store.subscribe(() => {
      if (b.store.get().me === null && !b.c.loggedIn) resets++;
    });
    await expect(b.c.refresh()).rejects.toMatchObject({ status: 401 });
    await settle();
    expect(b.c.loggedIn).toBe(false);
    expect(b.tokens.value()).toBeNull();
    expect(b.socket().stopped).toBe(1);
    expect(b.svc.paths("POST")).toEqual([]); // a forced logout sends no logout request
    expect(resets).toBeGreaterThan(0);
  });
});

describe("login", () => {
  it("trims the nick, sends the device name, keeps the token and starts", async () => {
    const b = build();
    await b.c.tokenRead;
    b.svc.on("POST /api/login", { token: "tok-new", user: user(ME, "alice") });
    await b.c.login("  alice \n", " pass ");
    expect(b.svc.requests[0].body).toEqual({ nick: "alice", password: " pass ", device: "ПК (Windows)" });
    expect(b.c.api.token).toBe("tok-new");
    expect(b.tokens.value()).toBe("tok-new");
    expect(b.store.get().me).toEqual(user(ME, "alice"));
    expect(b.socket().options.token).toBe("tok-new");
    expect(b.socket().options.url).toBe("wss://svc.test/api/ws");
    expect(b.socket().started).toBe(1);
  });

  it("a failed login changes nothing and passes the error on", async () => {
    const b = build();
    await b.c.tokenRead;
    b.svc.on("POST /api/login", reply(401, { error: "bad_credentials" }));
    const before = b.store.get();
    await expect(b.c.login("alice", "x")).rejects.toMatchObject({ status: 401, code: "bad_credentials" });
    expect(b.c.loggedIn).toBe(false);
    expect(b.store.get()).toBe(before);
    expect(b.tokens.log).toEqual(["read"]);
  });
});

describe("start", () => {
  it("a second start while running does nothing", async () => {
    const b = await signedIn();
    b.c.start();
    expect(b.sockets).toHaveLength(1);
  });

  it("mirrors the socket's status and routes its events", async () => {
    const b = await signedIn();
    expect(b.store.get().status).toBe("connecting");
    b.socket().options.onStatus("online");
    expect(b.store.get().status).toBe("online");
    b.socket().emit({ type: "presence", data: { user_id: 2, online: true } });
    expect(b.store.get().users[2].online).toBe(true);
  });
});

describe("logout", () => {
  it("hangs up first (the token still attached), then asks for the logout, then signs out locally", async () => {
    const b = await signedIn();
    const order: string[] = [];
    const hangup = deferred<void>();
    b.calls.shutdown.mockImplementation(() => {
      order.push("shutdown, token " + b.c.api.token);
      return hangup.promise;
    });
    b.svc.on("POST /api/logout", (req: { token: string | null }) => {
      order.push("logout request, token " + req.token);
      return {};
    });
    b.store.subscribe(() => {
      if (b.store.get().me === null) order.push("reset, token " + b.c.api.token + ", stored " + b.tokens.value());
    });
    const done = b.c.logout();
    expect(b.socket().stopped).toBe(1);
    expect(b.c.typingTimer).toBeNull();
    await flush();
    expect(order).toEqual(["shutdown, token tok-1"]); // the logout request waits for the hang-up
    hangup.resolve();
    await done;
    expect(order).toEqual(["shutdown, token tok-1", "logout request, token tok-1", "reset, token null, stored null"]);
    expect(b.c.loggedIn).toBe(false);
    expect(b.c.socket).toBeNull();
  });

  it("completes when the call controller's shutdown throws", async () => {
    const b = await signedIn();
    b.calls.shutdown.mockImplementation(() => {
      throw new Error("room gone");
    });
    b.svc.on("POST /api/logout", {});
    await b.c.logout();
    expect(b.c.loggedIn).toBe(false);
    expect(b.tokens.value()).toBeNull();
    expect(b.store.get().me).toBeNull();
    expect(b.svc.paths("POST")).toEqual(["POST /api/logout"]);
  });

  it("completes when the logout request fails", async () => {
    const b = await signedIn();
    b.svc.on("POST /api/logout", reply(500, { error: "down" }));
    await b.c.logout();
    expect(b.c.loggedIn).toBe(false);
    expect(b.store.get().me).toBeNull();
  });

  it("forced: the token leaves the api and the socket stops before the first wait", async () => {
    const b = await signedIn();
    b.svc.on("POST /api/logout", {});
    const done = b.c.logout(true);
    // Synchronously, before anything was awaited:
    expect(b.c.api.token).toBeNull();
    expect(b.c.loggedIn).toBe(false);
    expect(b.socket().stopped).toBe(1);
    expect(b.calls.shutdown).toHaveBeenCalledTimes(1);
    await done;
    expect(b.svc.paths("POST")).toEqual([]);
    expect(b.tokens.value()).toBeNull();
  });

  it("repeated 401s lead to exactly one sign-out", async () => {
    const b = await signedIn();
    b.svc.on("GET /api/users", reply(401, { error: "unauthorized" }));
    b.svc.on("GET /api/chats/:id/pins", reply(401, { error: "unauthorized" }));
    b.svc.on("GET /api/chats/:id/messages", reply(401, { error: "unauthorized" }));
    let resets = 0;
    const reset = vi.spyOn(b.store, "reset").mockImplementation(function (this: unknown) {
      resets++;
    });
    await Promise.allSettled([b.c.api.users(), b.c.openChat(5), b.c.loadLatest(5), b.c.api.users()]);
    await settle();
    expect(resets).toBe(1);
    expect(b.calls.shutdown).toHaveBeenCalledTimes(1);
    expect(b.tokens.log.filter((l) => l === "remove")).toHaveLength(1);
    reset.mockRestore();
  });

  it("a 4001 close and a 401 during a normal logout join it: one sign-out", async () => {
    const b = await signedIn();
    const gate = deferred();
    b.svc.on("POST /api/logout", async () => {
      await gate.promise;
      return reply(401, { error: "unauthorized" });
    });
    const resetSpy = vi.spyOn(b.store, "reset");
    const first = b.c.logout();
    await flush();
    // The service closes the socket as unauthorized meanwhile (the socket was stopped: ignored),
    b.socket().closeUnauthorized();
    // and something else calls logout again.
    const second = b.c.logout(true);
    expect(second).toBe(first);
    gate.resolve(undefined);
    await Promise.all([first, second]);
    await settle();
    expect(resetSpy).toHaveBeenCalledTimes(1);
    expect(b.calls.shutdown).toHaveBeenCalledTimes(1);
    expect(b.svc.paths("POST")).toEqual(["POST /api/logout"]);
  });

  it("start during a sign-out does nothing", async () => {
    const b = await signedIn();
    const gate = deferred();
    b.svc.on("POST /api/logout", async () => {
      await gate.promise;
      return {};
    });
    const done = b.c.logout();
    b.c.start();
    expect(b.sockets).toHaveLength(1);
    gate.resolve(undefined);
    await done;
  });

  it("a login during a sign-out waits for it, so the stale removal never takes the new token", async () => {
    const b = await signedIn("tok-old");
    const gate = deferred();
    b.svc.on("POST /api/logout", async () => {
      await gate.promise;
      return {};
    });
    b.svc.on("POST /api/login", { token: "tok-new", user: user(ME, "alice") });
    const out = b.c.logout();
    const login = b.c.login("alice", "pw");
    await flush();
    gate.resolve(undefined);
    await Promise.all([out, login]);
    expect(b.c.api.token).toBe("tok-new");
    expect(b.tokens.value()).toBe("tok-new");
    expect(b.tokens.log).toEqual(["read", "remove", "write tok-new"]);
    expect(b.store.get().me).toEqual(user(ME, "alice"));
    expect(b.sockets).toHaveLength(2);
    expect(b.socket().options.token).toBe("tok-new");
  });

  it("a late 401 answering the previous session's request does not sign the new session out", async () => {
    const b = await signedIn("tok-old");
    const gate = deferred();
    b.svc.on("GET /api/users", async (req: { token: string | null }) => {
      if (req.token === "tok-old") {
        await gate.promise;
        return reply(401, { error: "unauthorized" });
      }
      return [user(1, "alice")];
    });
    b.svc.on("POST /api/logout", {});
    b.svc.on("POST /api/login", { token: "tok-new", user: user(ME, "alice") });
    const late = b.c.api.users().catch((e) => e);
    await flush();
    await b.c.logout();
    await b.c.login("alice", "pw");
    gate.resolve(undefined);
    expect(await late).toMatchObject({ status: 401 });
    await settle();
    expect(b.c.api.token).toBe("tok-new");
    expect(b.tokens.value()).toBe("tok-new");
    expect(b.socket().stopped).toBe(0);
  });

  it("a 4001 of a socket that was replaced is ignored", async () => {
    const b = await signedIn("tok-old");
    const old = b.socket();
    b.svc.on("POST /api/logout", {});
    b.svc.on("POST /api/login", { token: "tok-new", user: user(ME, "alice") });
    await b.c.logout();
    await b.c.login("alice", "pw");
    old.closeUnauthorized();
    old.emit({ type: "chat.updated", data: chat(77) });
    await settle();
    expect(b.c.loggedIn).toBe(true);
    expect(b.store.get().chats[77]).toBeUndefined();
  });
});

describe("replies after a sign-out are not written into the next session", () => {
  type Case = [string, (b: Built) => Promise<unknown>, (b: Built) => void];
  const cases: Case[] = [
    [
      "refresh lists",
      (b) => b.c.refresh(),
      (b) => {
        b.svc.on("GET /api/chats", [chat(5), chat(6)]);
        b.svc.on("GET /api/calls", { direct: null, voice: [{ chat_id: 6, users: [2] }] });
      },
    ],
    ["a first history page", (b) => b.c.loadLatest(5), () => {}],
    ["an older page", (b) => b.c.loadOlder(5), () => {}],
    ["pins of openChat", (b) => b.c.openChat(5), () => {}],
    [
      "the user list after an unknown presence",
      async (b) => b.c.onEvent({ type: "presence", data: { user_id: 9, online: true } }),
      () => {},
    ],
    ["the chat list after a message for an unknown chat", async (b) => b.c.onMessage(msg(3, 99, 2)), () => {}],
    ["a sent message", (b) => b.c.send(5, "x"), () => {}],
    ["a new pin list", (b) => b.c.togglePin(msg(1, 5, 2)), () => {}],
    ["a direct chat", (b) => b.c.openDirect(2), () => {}],
  ];

  it.each(cases)("%s", async (_name, run, extra) => {
    const b = await signedIn("tok-old");
    b.store.set({ messages: { 5: { list: [msg(60, 5, 2)], hasMore: true, loading: false } } });
    const gate = deferred();
    const held = async (value: unknown) => {
      await gate.promise;
      return value;
    };
    b.svc.on("GET /api/users", () => held([user(1, "alice"), user(9, "zed")]));
    b.svc.on("GET /api/chats", () => held([chat(5), chat(99)]));
    b.svc.on("GET /api/calls", () => held({ direct: null, voice: [] }));
    b.svc.on("GET /api/chats/5/messages", () => held(page(5, 59, 10)));
    b.svc.on("GET /api/chats/5/pins", () => held([msg(1, 5, 2)]));
    b.svc.on("POST /api/chats/5/messages", () => held(msg(61, 5, ME)));
    b.svc.on("POST /api/chats/5/pins", () => held([msg(1, 5, 2)]));
    b.svc.on("POST /api/chats/direct", () => held(chat(12, { members: [1, 2] })));
    extra(b);
    b.svc.on("POST /api/logout", {});
    b.svc.on("POST /api/login", { token: "tok-new", user: user(3, "carol") });
    const pending = run(b).catch(() => {});
    await flush();
    await b.c.logout();
    await b.c.login("carol", "pw");
    b.store.set({ users: { 3: user(3, "carol") } });
    const fresh = b.store.get();
    gate.resolve(undefined);
    await pending;
    await settle();
    const s = b.store.get();
    expect(s.chats).toBe(fresh.chats);
    expect(s.users).toBe(fresh.users);
    expect(s.messages).toBe(fresh.messages);
    expect(s.pins).toBe(fresh.pins);
    expect(s.voice).toBe(fresh.voice);
    expect(s.currentChat).toBeNull();
    expect(b.c.loggedIn).toBe(true);
  });
});

describe("the page's defaults", () => {
  it("inside the desktop host the token comes from the protected store; a legacy local-storage token moves there", async () => {
    const { installFakeHost, removeFakeHost } = await import("../../bridge/fakeHost");
    localStorage.setItem("vyntra.token", "tok-legacy");
    let kept: string | null = null;
    const host = installFakeHost({
      "plugin:credentials|read": () => kept,
      "plugin:credentials|write": (payload: unknown) => {
        kept = (payload as { token: string }).token;
        return null;
      },
      "plugin:credentials|remove": () => {
        kept = null;
        return null;
      },
    });
    try {
      vi.resetModules();
      const { AppController } = await import("./AppController");
      const { AppStore } = await import("../store");
      const c = new AppController({ store: new AppStore(), window: null, viewer: true, document: null });
      await c.tokenRead;
      expect(c.api.token).toBe("tok-legacy");
      expect(kept).toBe("tok-legacy");
      expect(localStorage.getItem("vyntra.token")).toBeNull();
      expect(host.commands().slice(0, 2)).toEqual(["plugin:credentials|read", "plugin:credentials|write"]);
    } finally {
      removeFakeHost();
      localStorage.clear();
    }
  });

  it("instance.ts builds the page's controller over the page's store", async () => {
    vi.resetModules();
    const { controller } = await import("./instance");
    const { appStore } = await import("../store");
    expect(controller.store).toBe(appStore);
    await expect(controller.tokenRead).resolves.toBeUndefined();
    expect(controller.loggedIn).toBe(false);
    expect(controller.calls.store).toBe(appStore);
  });
});
