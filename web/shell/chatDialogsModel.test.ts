import { describe, expect, it } from "vitest";
import type { Chat, User } from "../service/types";
import {
  actionGuard,
  addableUsers,
  canCreateGroup,
  canRenameGroup,
  memberRows,
  newChatUsers,
  toggleSelected,
} from "./chatDialogsModel";

const user = (id: number, nick: string, name = ""): User => ({ id, nick, name, status: "", online: false });

const me = user(1, "me", "Я");
const users: Record<number, User> = {
  1: me,
  2: user(2, "zhenya", "Женя"),
  3: user(3, "boris", "Борис"),
  4: user(4, "anna", "Анна"),
  5: user(5, "yolka", "Ёлка"),
  6: user(6, "eva"), // no name: listed by nick
};

function group(members: number[], owner: number): Chat {
  return {
    id: 10,
    kind: "group",
    title: "Команда",
    members,
    owner,
    avatar: "",
    created_at: 0,
    last_message: null,
    last_read: 0,
    unread: 0,
    reads: {},
  };
}

/** A promise with its settling handles, to hold an action open. */
function held() {
  let resolve!: () => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<void>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

describe("the new-chat list", () => {
  it("leaves the user out and sorts by display name in Russian order (Ё after Е, Cyrillic before Latin)", () => {
    expect(newChatUsers(users, me.id).map((u) => u.id)).toEqual([4, 3, 5, 2, 6]);
  });

  it("keeps the ticking order; unticking takes the id out wherever it is", () => {
    let ids: number[] = [];
    for (const id of [5, 2, 4]) ids = toggleSelected(ids, id, true);
    expect(ids).toEqual([5, 2, 4]);
    expect(toggleSelected(ids, 2, false)).toEqual([5, 4]);
    // A repeated tick cannot list an id twice.
    expect(toggleSelected(ids, 5, true)).toEqual([2, 4, 5]);
  });
});

describe("titles", () => {
  it.each([
    ["", false],
    ["   ", false],
    [" Отдел ", true],
  ])("a new group titled %j can be created: %s", (title, ok) => {
    expect(canCreateGroup(title)).toBe(ok);
  });

  it.each([
    ["Команда", false], // the current title
    ["", false],
    ["  ", false],
    [" Команда ", true], // differs by spaces: saved trimmed
    ["Команда 2", true],
  ])("renaming «Команда» to %j is possible: %s", (field, ok) => {
    expect(canRenameGroup(field, "Команда")).toBe(ok);
  });
});

describe("members", () => {
  it("the owner may remove every member but themself; the owner's row is marked", () => {
    const rows = memberRows(group([3, 1, 2], 1), users, me);
    expect(rows.map((r) => [r.id, r.name, r.owner, r.removable])).toEqual([
      [3, "Борис", false, true],
      [1, "Я", true, false],
      [2, "Женя", false, true],
    ]);
  });

  it("a member who does not own the group removes no one; an unknown member is «Кто-то»", () => {
    const rows = memberRows(group([3, 1, 99], 3), users, me);
    expect(rows.map((r) => [r.name, r.owner, r.removable, r.user?.id ?? null])).toEqual([
      ["Борис", true, false, 3],
      ["Я", false, false, 1],
      ["Кто-то", false, false, null],
    ]);
  });

  it("offers every known non-member in ascending id, whoever the owner is", () => {
    const shuffled = { 6: users[6], 2: users[2], 1: me, 5: users[5], 3: users[3] };
    expect(addableUsers(group([1, 3], 3), shuffled).map((u) => u.id)).toEqual([2, 5, 6]);
    expect(addableUsers(group([1, 2, 3, 4, 5, 6], 1), users)).toEqual([]);
  });
});

describe("actionGuard", () => {
  it("a second click while the request runs is ignored; the key is free again afterwards", async () => {
    const guard = actionGuard();
    const first = held();
    let calls = 0;
    const action = () => {
      calls++;
      return first.promise;
    };
    const a = guard.run("rename", action);
    const b = guard.run("rename", action);
    // Another key is not held up.
    const other = guard.run("add:2", () => Promise.resolve());
    first.resolve();
    expect([await a, await b, await other, calls]).toEqual([true, false, true, 1]);
    expect(await guard.run("rename", () => Promise.resolve())).toBe(true);
  });

  it("a failure reaches the caller and the same action may be tried again", async () => {
    const guard = actionGuard();
    await expect(guard.run("leave", () => Promise.reject(new Error("offline")), true)).rejects.toThrow("offline");
    expect(await guard.run("leave", () => Promise.resolve(), true)).toBe(true);
  });

  it("after a success that ends the dialog, nothing more runs", async () => {
    const guard = actionGuard();
    expect(await guard.run("open", () => Promise.resolve(), true)).toBe(true);
    let ran = false;
    const late = () => {
      ran = true;
      return Promise.resolve();
    };
    expect([await guard.run("open", late, true), await guard.run("other", late), ran]).toEqual([false, false, false]);
  });
});
