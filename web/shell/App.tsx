// Placeholder root until the shell lands.
export function App() {
  return (
    <main style={{ fontFamily: "sans-serif", padding: 24 }}>
      <h1>Vyntra</h1>
      <p>Клиент загружается…</p>
    </main>
  );
}
