// @vitest-environment node
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { TestService } from "../../test/harness";

let t: TestService;
let token: string;
beforeAll(async () => {
  t = await TestService.start();
  token = await t.login("alice");
});
afterAll(() => t.close());

const preview = (url: string) => t.call("GET", `/api/link-preview?url=${encodeURIComponent(url)}`, { token });
const picture = (url: string) => t.call("GET", `/api/link-preview/image?url=${encodeURIComponent(url)}`, { token });

describe("link previews from the fixtures", () => {
  it("answers a page with its title, description and picture", async () => {
    const reply = await preview("https://example.com/article");
    expect(reply.status).toBe(200);
    expect(reply.json).toMatchObject({ site: "example.com", title: "Пример статьи" });
    expect(reply.json.image).toBeTruthy();
    const image = await picture("https://example.com/article");
    expect(image.status).toBe(200);
    expect(image.headers["content-type"]).toBe("image/png");
  });

  it("fails a preview, or only its picture, where a fixture says so, and knows no other page", async () => {
    expect((await preview("https://example.net/broken")).status).toBe(502);
    const half = await preview("https://example.net/no-picture");
    expect(half.status).toBe(200);
    expect(half.json.image).toBeTruthy();
    expect((await picture("https://example.net/no-picture")).status).toBe(502);
    expect((await preview("https://unknown.example/page")).json).toMatchObject({ error: "no_preview" });
    expect((await preview("https://example.org/plain")).json.image).toBe("");
  });
});
