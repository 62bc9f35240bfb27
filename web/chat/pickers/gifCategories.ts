// The quick categories of the GIF picker: a button label and the search query it runs.

export interface GifCategory {
  readonly label: string;
  readonly query: string;
}

export const gifCategories: readonly GifCategory[] = [
  { label: "😂 Смех", query: "laughing" },
  { label: "😢 Грусть", query: "sad" },
  { label: "🎉 Ура", query: "celebrate" },
  { label: "❤️ Любовь", query: "love" },
  { label: "😡 Злость", query: "angry" },
  { label: "😮 Удивление", query: "surprised" },
  { label: "👋 Привет", query: "hello" },
  { label: "🙏 Спасибо", query: "thank you" },
  { label: "👍 Да", query: "yes" },
  { label: "🙅 Нет", query: "no" },
  { label: "🤦 Facepalm", query: "facepalm" },
  { label: "😴 Устал", query: "tired" },
];
