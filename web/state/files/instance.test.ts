import { describe, expect, it, vi } from "vitest";
import { ApiError } from "../../service/api";
import type { Message } from "../../service/types";
import { controller } from "../controller/instance";
import { uploadQueue } from "./instance";

describe("the page's upload queue", () => {
  it("aborts the running upload and drops the rest when the controller signs out", async () => {
    controller.api.setToken("session-1");
    const signals: AbortSignal[] = [];
    const upload = vi.spyOn(controller.api, "uploadFile").mockImplementation(
      (_chat, _file, _reply, _keep, _progress, signal) =>
        new Promise<Message>((_resolve, reject) => {
          signals.push(signal!);
          signal!.addEventListener("abort", () => reject(new ApiError(0, "cancelled")));
        }),
    );
    const send = vi.spyOn(controller.api, "send");
    uploadQueue.enqueueUploads(5, [], [new File(["a"], "a.txt"), new File(["b"], "b.txt")], "текст", null, false);
    expect(signals).toHaveLength(1);

    await controller.logout(true);
    expect(signals[0].aborted).toBe(true);
    expect(uploadQueue.uploadsStore.get()).toEqual([]);
    await new Promise((r) => setTimeout(r, 0));
    expect(upload).toHaveBeenCalledTimes(1);
    expect(send).not.toHaveBeenCalled();
  });
});
