// Stroke icons of the call views, on a 24 × 24 view box.
export const callIcons = {
  mic: ["M12 2a3 3 0 0 0-3 3v7a3 3 0 0 0 6 0V5a3 3 0 0 0-3-3Z", "M19 10v2a7 7 0 0 1-14 0v-2M12 19v3"],
  micOff: [
    "M15 9.3V5a3 3 0 0 0-5.7-1.3M9 9v3a3 3 0 0 0 5.1 2.1",
    "M19 10v2a7 7 0 0 1-1.1 3.8M5 10v2a7 7 0 0 0 12 5M12 19v3M3 3l18 18",
  ],
  sound: [
    "M3 14h3a2 2 0 0 1 2 2v3a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-7a9 9 0 0 1 18 0v7a2 2 0 0 1-2 2h-1a2 2 0 0 1-2-2v-3a2 2 0 0 1 2-2h3",
  ],
  soundOff: [
    "M3 14h3a2 2 0 0 1 2 2v3a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2v-7a9 9 0 0 1 2.6-6.4M9.1 3.5A9 9 0 0 1 21 12v3.3",
    "M21 14h-1.3M20.4 20.4A2 2 0 0 1 19 21h-1a2 2 0 0 1-2-2v-3M3 3l18 18",
  ],
} as const;

export type CallIconName = keyof typeof callIcons;
