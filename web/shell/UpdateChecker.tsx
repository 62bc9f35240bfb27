// Looks for application updates for as long as the main window's root view is mounted.
import { useEffect } from "react";
import { updatePolicy } from "./update/updatePolicy";

export function UpdateChecker() {
  useEffect(() => updatePolicy.startSchedule(), []);
  return null;
}
