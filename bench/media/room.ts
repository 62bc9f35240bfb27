// The dev service in a process of its own for the media room benchmark: lets the identities named
// on the command line into one room, sends their join addresses to the parent, answers "cpu" with
// this process's CPU time and stops on "stop".
import { TestService } from "../../devservice/test/harness";

const service = await TestService.start();
const identities = process.argv.slice(2);
const joins = identities.map((identity) => service.dev.media.join("bench", identity));
process.send!({ joins });
process.on("message", (m) => {
  if (m === "cpu") process.send!({ cpu: process.cpuUsage() });
  else if (m === "stop") void service.close().then(() => process.exit(0));
});
process.on("disconnect", () => process.exit(0));
