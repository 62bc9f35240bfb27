import { decimal, requireString } from "../http/body";
import { ApiFailure, badRequest, notFound, sendBytes } from "../http/respond";
import { findPreview } from "../fixtures";
import { type ApiHandler, ApiRoutes, jsonBody, pathId, reply } from "./common";
import { replyTarget } from "./chats";

const GIF_PAGE = 24;
const SEARCH_LIMIT = 50;

function pageUrl(text: string | null): string {
  if (!text) throw badRequest("bad_url");
  let url: URL;
  try {
    url = new URL(text);
  } catch {
    throw badRequest("bad_url");
  }
  if (url.protocol !== "http:" && url.protocol !== "https:") throw badRequest("bad_url");
  return text;
}

/**
 * Where the GIF provider's pictures lie (the picker's previews and the animations of sent GIFs):
 * the service's own port under the GIF domain, so that the client, which takes GIFs only from the
 * GIF provider, loads them from here ("*.localhost" names reach the loopback in Chromium).
 */
function gifOrigin(baseUrl: string, gifDomain: string): string {
  const url = new URL(baseUrl);
  url.hostname = gifDomain;
  return url.origin;
}

export function registerExtras(routes: ApiRoutes): void {
  routes.authed("GET", "/api/gifs", (ctx) => {
    const { config } = ctx.svc;
    if (!config.gifsEnabled) throw new ApiFailure(503, "gifs_disabled");
    const q = (ctx.url.searchParams.get("q") ?? "").trim().toLowerCase();
    const offsetText = ctx.url.searchParams.get("offset");
    const offset = offsetText === null || offsetText === "" ? 0 : decimal(offsetText, "bad_offset");
    const found = config.fixtures.gifs.filter((g) => !q || g.title.toLowerCase().includes(q) || g.id.includes(q));
    reply(
      ctx,
      found.slice(offset, offset + GIF_PAGE).map((g) => ({
        id: g.id,
        title: g.title,
        preview: `${gifOrigin(config.baseUrl(), config.gifDomain)}/fixtures/gifs/${g.id}.gif`,
        pw: g.w,
        ph: g.h,
      })),
    );
  });

  routes.authed("POST", "/api/chats/:chat_id/gifs", async (ctx) => {
    const svc = ctx.svc;
    const chat = svc.memberChat(pathId(ctx, "chat_id"), ctx.me.user.id);
    const body = await jsonBody(ctx);
    const id = requireString(body.id);
    const gif = svc.config.fixtures.gifs.find((g) => g.id === id);
    if (!gif) throw badRequest("unknown_gif");
    const replyTo = replyTarget(svc, chat, body.reply_to);
    const origin = gifOrigin(svc.config.baseUrl(), svc.config.gifDomain);
    const gifBody = { url: `${origin}/media/${gif.id}.gif`, w: gif.w, h: gif.h, title: gif.title };
    const message = svc.state.addMessage(chat, ctx.me.user.id, "gif", JSON.stringify(gifBody), { replyTo });
    svc.postMessage(chat, message);
    reply(ctx, svc.message(message));
  });

  // The GIF provider's pictures, served from the fixtures: previews and the animations of sent GIFs.
  const gifPicture: ApiHandler = (ctx) => {
    const id = (ctx.params.name ?? "").replace(/\.gif$/, "");
    const gif = ctx.svc.config.fixtures.gifs.find((g) => g.id === id);
    if (!gif) throw notFound();
    sendBytes(ctx.res, gif.data, "image/gif");
  };
  routes.open("GET", "/fixtures/gifs/:name", gifPicture);
  routes.open("GET", "/media/:name", gifPicture);

  routes.authed("GET", "/api/link-preview", (ctx) => {
    const url = pageUrl(ctx.url.searchParams.get("url"));
    const preview = findPreview(ctx.svc.config.fixtures, url);
    if (!preview) throw notFound("no_preview");
    if (preview.fail === "preview") throw new ApiFailure(502, "preview_failed");
    const image =
      preview.image || preview.fail === "image"
        ? `${ctx.svc.config.baseUrl()}/api/link-preview/image?url=${encodeURIComponent(url)}`
        : "";
    reply(ctx, { site: preview.site, title: preview.title, description: preview.description, image });
  });

  routes.authed("GET", "/api/link-preview/image", (ctx) => {
    const url = pageUrl(ctx.url.searchParams.get("url"));
    const preview = findPreview(ctx.svc.config.fixtures, url);
    if (preview?.fail === "image") throw new ApiFailure(502, "preview_failed");
    const image = preview?.image;
    if (!image) throw notFound("no_preview");
    sendBytes(ctx.res, image.data, image.mime);
  });

  routes.authed("GET", "/api/search", (ctx) => {
    const svc = ctx.svc;
    const meId = ctx.me.user.id;
    const q = (ctx.url.searchParams.get("q") ?? "").trim().toLowerCase();
    const chatText = ctx.url.searchParams.get("chat_id");
    const chats = chatText === null ? svc.visibleChats(meId) : [svc.memberChat(decimal(chatText, "bad_chat"), meId)];
    if (!q) {
      reply(ctx, []);
      return;
    }
    const hits: Record<string, unknown>[] = [];
    for (const chat of chats) {
      for (const m of svc.state.liveMessages(chat.id)) {
        const text = m.kind === "text" ? m.body : m.kind === "image" ? (m.media?.caption ?? "") : "";
        if (text && text.toLowerCase().includes(q)) {
          hits.push({ id: m.id, chat_id: m.chat_id, sender_id: m.sender_id, body: text, created_at: m.created_at });
        }
      }
    }
    hits.sort((a, b) => (b.id as number) - (a.id as number));
    reply(ctx, hits.slice(0, SEARCH_LIMIT));
  });
}
