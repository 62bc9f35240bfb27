import { seedPasswordHash, State } from "./state";

const MINUTE = 60_000;

// Demo users alice, bob and carol (one shared password), each with a saved chat,
// a direct chat alice–bob, a group of all three owned by alice and a direct chat bob–carol.
export function seed(password: string): State {
  const state = new State();
  const hash = seedPasswordHash(password);
  const alice = state.addUser("alice", "Алиса", hash);
  const bob = state.addUser("bob", "Боб", hash);
  const carol = state.addUser("carol", "", hash);

  const start = Date.now() - 3 * 60 * MINUTE;
  for (const user of [alice, bob, carol]) state.addChat("saved", "", [user.id], user.id, start);

  const direct = state.addChat("direct", "", [alice.id, bob.id], alice.id, start);
  direct.known.add(bob.id);
  const group = state.addChat("group", "Команда", [alice.id, bob.id, carol.id], alice.id, start);
  const quiet = state.addChat("direct", "", [bob.id, carol.id], bob.id, start);
  quiet.known.add(carol.id);

  let at = start + MINUTE;
  const say = (chat: typeof direct, sender: number, text: string, replyTo: number | null = null) => {
    at += 2 * MINUTE;
    return state.addMessage(chat, sender, "text", text, { createdAt: at, replyTo });
  };

  const hi = say(direct, alice.id, "Привет! Как дела?");
  say(direct, bob.id, "Привет, всё хорошо. Посмотри https://example.com/article", hi.id);
  direct.reads.set(alice.id, hi.id);

  say(group, alice.id, "Всем привет, это наша группа");
  const question = say(group, bob.id, "@carol ты завтра с нами?");
  const answer = say(group, carol.id, "Да, буду", question.id);
  answer.reactions.set("👍", [alice.id]);
  group.pins.push(question.id);
  group.reads.set(alice.id, question.id);
  group.reads.set(bob.id, answer.id);

  say(quiet, carol.id, "Боб, пришли файл, пожалуйста");
  quiet.reads.set(bob.id, 0);
  return state;
}
