import assert from "node:assert/strict";
import type { Page } from "playwright-core";
import type { ChatJson, MessageJson } from "../../devservice/test/harness";
import type { AppHarness } from "./app";

// What the chat tests do on the service's side as one user or another (through REST), and the
// few steps they take in the page alike. `harness` is read at each call: tests make theirs in before().

export function conversation(harness: () => AppHarness) {
  const h = () => harness();

  async function chatOf(nick: string, kind: string): Promise<ChatJson> {
    const reply = await h().service.call<ChatJson[]>("GET", "/api/chats", { token: await h().token(nick) });
    const chat = reply.json.find((c) => c.kind === kind);
    assert.ok(chat, `no ${kind} chat for ${nick}`);
    return chat;
  }

  async function say(nick: string, chatId: number, text: string, replyTo: number | null = null): Promise<MessageJson> {
    return h().service.say(await h().token(nick), chatId, text, replyTo);
  }

  async function rest<T = Record<string, unknown>>(
    nick: string,
    method: string,
    path: string,
    body?: unknown,
  ): Promise<T> {
    const reply = await h().service.call<T>(method, path, { token: await h().token(nick), body });
    assert.ok(reply.status >= 200 && reply.status < 300, `${method} ${path}: ${reply.status} ${reply.raw.toString()}`);
    return reply.json;
  }

  async function sendImage(nick: string, chatId: number, png: Buffer, caption: string): Promise<MessageJson> {
    const boundary = "----vyntra" + Date.now();
    const head = (name: string, extra = "") =>
      `--${boundary}\r\nContent-Disposition: form-data; name="${name}"${extra}\r\n`;
    const raw = Buffer.concat([
      Buffer.from(head("image", '; filename="photo.png"') + "Content-Type: image/png\r\n\r\n"),
      png,
      Buffer.from("\r\n" + head("caption") + "\r\n" + caption + "\r\n--" + boundary + "--\r\n"),
    ]);
    const reply = await h().service.call<MessageJson>("POST", `/api/chats/${chatId}/images`, {
      token: await h().token(nick),
      raw,
      headers: { "Content-Type": `multipart/form-data; boundary=${boundary}` },
    });
    assert.equal(reply.status, 200, reply.raw.toString());
    return reply.json;
  }

  async function sendFile(nick: string, chatId: number, name: string, data: Buffer): Promise<MessageJson> {
    const reply = await h().service.call<MessageJson>(
      "POST",
      `/api/chats/${chatId}/files?name=${encodeURIComponent(name)}`,
      {
        token: await h().token(nick),
        raw: data,
        headers: { "Content-Type": "application/octet-stream" },
      },
    );
    assert.equal(reply.status, 200, reply.raw.toString());
    return reply.json;
  }

  return { chatOf, say, rest, sendImage, sendFile };
}

/** Opens the chat of that title from the sidebar and waits for its first row. */
export async function openChat(page: Page, title: string): Promise<void> {
  await page
    .locator(".chat-list .chat-item:not(.found)", { has: page.locator(".chat-title", { hasText: title }) })
    .first()
    .click();
  await page.locator(".chat-head-title", { hasText: title }).waitFor();
  await page.locator(".messages .msg, .messages .call-msg").first().waitFor();
}

export { eventually } from "../../testkit/async";
