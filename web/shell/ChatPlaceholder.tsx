import { logoUrl } from "./logo";

export function ChatPlaceholder() {
  return (
    <div className="placeholder">
      <img src={logoUrl} alt="" />
      <p>Выбери чат слева или начни новый</p>
    </div>
  );
}
