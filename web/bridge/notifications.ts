import { HostCommand } from "./commands";
import { invoke, isDesktop } from "./ipc";

// Known once the first check of the run completes; never asked again afterwards, even when refused.
let permission: boolean | undefined;

async function checkPermission(): Promise<boolean> {
  let granted: boolean;
  if (Notification.permission === "default") {
    const answer = await invoke(HostCommand.notificationIsPermissionGranted, {});
    granted = answer === true;
  } else {
    granted = Notification.permission === "granted";
  }
  if (!granted) granted = (await Notification.requestPermission()) === "granted";
  return granted;
}

export async function sendNotification(title: string, body: string): Promise<void> {
  if (!isDesktop) return;
  if (permission === undefined) {
    const granted = await checkPermission();
    permission = granted;
  }
  if (!permission) return;
  const options: NotificationOptions & { title: string } = { title, body };
  new Notification(title, options);
}
