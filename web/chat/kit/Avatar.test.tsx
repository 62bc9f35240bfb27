import { act, cleanup, render } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { User } from "../../service/types";
import { Avatar } from "./Avatar";
import { setAvatarLoader } from "../../state/files/avatarLoader";

const user = (fields: Partial<User>): User => ({
  id: 2,
  nick: "anna",
  name: "Анна",
  status: "",
  online: true,
  ...fields,
});

/** A loader whose answers the test gives by hand. */
function manualLoader() {
  const pending = new Map<string, { resolve: (url: string) => void; reject: (e: unknown) => void }>();
  const load = vi.fn(
    (id: string) =>
      new Promise<string>((resolve, reject) => {
        pending.set(id, { resolve, reject });
      }),
  );
  setAvatarLoader(load);
  return {
    load,
    resolve: (id: string, url: string) => act(async () => pending.get(id)?.resolve(url)),
    reject: (id: string) => act(async () => pending.get(id)?.reject(new Error("http_404"))),
  };
}

afterEach(() => {
  cleanup();
  setAvatarLoader(null);
});

const tile = (container: HTMLElement) => container.firstElementChild as HTMLElement;

describe("Avatar", () => {
  it("shows initials on the user's colour at the given size", () => {
    const { container } = render(<Avatar user={user({ id: 9, name: "  анна   мария петрова" })} size={50} />);
    const el = tile(container);
    expect(el.className).toBe("avatar");
    expect(el.textContent).toBe("АМ");
    expect(el.style.width).toBe("50px");
    expect(el.style.height).toBe("50px");
    expect(el.style.fontSize).toBe("20px");
    expect(el.style.background.toUpperCase()).toContain("#B5652B");
  });

  it("shows ? on colour 0 for an empty title", () => {
    const el = tile(render(<Avatar title="" />).container);
    expect(el.textContent).toBe("?");
    expect(el.style.background.toUpperCase()).toContain("#2F6B4F");
  });

  it("shows an icon tile without photo, initials or presence dot", () => {
    const { load } = manualLoader();
    const el = tile(render(<Avatar user={user({ avatar: "a1" })} icon="⭐" online size={40} />).container);
    expect(el.className).toBe("avatar avatar-icon");
    expect(el.textContent).toBe("⭐");
    expect(el.style.fontSize).toBe("20px");
    expect(el.querySelector(".presence")).toBeNull();
    expect(load).not.toHaveBeenCalled();
  });

  it.each([
    [true, "", "presence on", "В сети"],
    [true, "dnd", "presence dnd", "Не беспокоить"],
    [false, "dnd", "presence", "Не в сети"],
  ] as const)("online %s status %s shows %s", (online, status, className, tooltip) => {
    const dot = tile(render(<Avatar user={user({ status })} online={online} />).container).querySelector("span");
    expect(dot?.className).toBe(className);
    expect(dot?.title).toBe(tooltip);
  });

  it("shows no dot when online is absent", () => {
    expect(tile(render(<Avatar user={user({})} />).container).querySelector(".presence")).toBeNull();
  });

  it("shows the photo once loaded, preferring the image prop", async () => {
    const loader = manualLoader();
    const { container } = render(<Avatar user={user({ avatar: "own" })} image="group" />);
    expect(loader.load).toHaveBeenCalledWith("group");
    expect(tile(container).textContent).toBe("А");
    await loader.resolve("group", "blob:group");
    const img = container.querySelector("img");
    expect(img?.className).toBe("avatar-photo");
    expect(img?.getAttribute("src")).toBe("blob:group");
    expect(img?.getAttribute("alt")).toBe("");
    expect(img?.getAttribute("draggable")).toBe("false");
  });

  it("clears the picture at once when the id changes and ignores a late answer for the old id", async () => {
    const loader = manualLoader();
    const { container, rerender } = render(<Avatar user={user({ avatar: "a" })} />);
    await loader.resolve("a", "blob:a");
    expect(container.querySelector("img")?.getAttribute("src")).toBe("blob:a");

    rerender(<Avatar user={user({ avatar: "b" })} />);
    expect(container.querySelector("img")).toBeNull();
    expect(tile(container).textContent).toBe("А");

    rerender(<Avatar user={user({ avatar: "c" })} />);
    await loader.resolve("b", "blob:b");
    expect(container.querySelector("img")).toBeNull();
    await loader.resolve("c", "blob:c");
    expect(container.querySelector("img")?.getAttribute("src")).toBe("blob:c");
  });

  it("keeps the initials silently when the picture fails", async () => {
    const loader = manualLoader();
    const { container } = render(<Avatar user={user({ avatar: "gone" })} />);
    await loader.reject("gone");
    expect(container.querySelector("img")).toBeNull();
    expect(tile(container).textContent).toBe("А");
  });

  it("asks for nothing without a picture id", () => {
    const loader = manualLoader();
    render(<Avatar user={user({ avatar: "" })} image="" />);
    expect(loader.load).not.toHaveBeenCalled();
  });
});
