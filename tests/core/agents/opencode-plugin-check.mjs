// Drives the OpenCode plug-in against a fake hook program and a fake OpenCode server.
// Usage: node opencode-plugin-check.mjs <plug-in file>. Exit status 0 when every check passes.

import { createServer } from "node:http";
import {
  chmodSync,
  copyFileSync,
  mkdirSync,
  mkdtempSync,
  readdirSync,
  readFileSync,
  rmSync,
  writeFileSync,
} from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { pathToFileURL } from "node:url";

const failures = [];
function check(condition, message) {
  if (!condition) failures.push(message);
}

const home = mkdtempSync(join(tmpdir(), "corvelle-opencode-"));
process.env.HOME = home;
const events = join(home, "events");
const decision = join(home, "decision");
const program = join(home, ".corvelle", "bin", "corvelle-hook");
mkdirSync(events, { recursive: true });
mkdirSync(join(home, ".corvelle", "bin"), { recursive: true });

// Records its process id, arguments and standard input; for a permission request prints the
// prepared decision, or waits like a hook whose request is still open when "hold" exists. With
// "slow", a prompt takes a while to hand over, as a loaded machine may make it.
writeFileSync(
  program,
  `#!/bin/sh
input=$(cat)
case "$input" in
*'"UserPromptSubmit"'*) if [ -f "$HOME/slow" ]; then sleep 0.5; fi ;;
esac
file=$(mktemp "$HOME/events/event.XXXXXX")
printf '%s\\n%s\\n%s' "$$" "$*" "$input" > "$file"
mv "$file" "$file.json"
echo "$file.json" >> "$HOME/order"
case "$input" in
*'"PermissionRequest"'*)
  if [ -f "$HOME/hold" ]; then exec sleep 60; fi
  if [ -f "$HOME/decision" ]; then cat "$HOME/decision"; fi ;;
esac
exit 0
`,
);
chmodSync(program, 0o755);

const replies = [];
let serverStatus = 200;
const server = createServer((request, response) => {
  let body = "";
  request.on("data", (chunk) => (body += chunk));
  request.on("end", () => {
    replies.push({ method: request.method, url: request.url, body });
    response.statusCode = serverStatus;
    response.setHeader("content-type", "application/json");
    response.end(serverStatus === 200 ? "true" : '{"error":"unauthorized"}');
  });
});
await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
const serverUrl = new URL(`http://127.0.0.1:${server.address().port}`);

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
// Generous: a machine running the whole suite in parallel can take seconds to start a hook program.
async function waitFor(predicate, what, ms = 30000) {
  const end = Date.now() + ms;
  while (Date.now() < end) {
    const value = predicate();
    if (value) return value;
    await sleep(20);
  }
  failures.push(`timed out waiting for ${what}`);
  return null;
}

function recorded() {
  return readdirSync(events)
    .filter((name) => name.endsWith(".json"))
    .map((name) => {
      const [pid, args, ...rest] = readFileSync(join(events, name), "utf8").split("\n");
      return { pid: Number(pid), args, event: JSON.parse(rest.join("\n")) };
    });
}
function takeEvent(name) {
  return waitFor(() => recorded().find((r) => r.event.hook_event_name === name), name).then((found) => {
    if (found) {
      for (const file of readdirSync(events)) rmSync(join(events, file));
    }
    return found;
  });
}

// OpenCode (Bun) reads the plug-in as a module under its installed name, `corvelle.js`. Node.js
// before 22 reads a `.js` file outside a package that says "type": "module" as CommonJS, and
// Debian 12's is 18: a copy named `.mjs` is a module to every Node.js.
const plugin = join(home, "corvelle.mjs");
copyFileSync(process.argv[2], plugin);
const { CorvellePlugin } = await import(pathToFileURL(plugin).href);
const context = { directory: "/work/project", worktree: "/work/project", serverUrl };
const hooks = await CorvellePlugin(context);
check(typeof hooks.event === "function", "the plug-in has an event hook");
check(Object.keys(await CorvellePlugin(context)).length === 0, "a second load for the same instance adds nothing");

// Status events reach the hook program as Claude-style events.
await hooks.event({
  event: { type: "session.created", properties: { info: { id: "ses_1", directory: "/work/project/sub" } } },
});
let seen = await takeEvent("SessionStart");
check(seen?.args === "--source opencode", `arguments: ${seen?.args}`);
check(seen?.event.session_id === "ses_1" && seen?.event.cwd === "/work/project/sub", "session start names the session");

await hooks["chat.message"](
  { sessionID: "ses_1" },
  { message: {}, parts: [{ type: "text", text: "fix the build" }, { type: "file", url: "x" }] },
);
seen = await takeEvent("UserPromptSubmit");
check(seen?.event.prompt === "fix the build", `prompt: ${JSON.stringify(seen?.event)}`);

await hooks["tool.execute.before"](
  { tool: "edit", sessionID: "ses_1", callID: "call_1" },
  { args: { filePath: "/work/project/a.c", oldString: "a", newString: "b" } },
);
seen = await takeEvent("PreToolUse");
check(
  seen?.event.tool_name === "Edit" &&
    seen?.event.tool_input.file_path === "/work/project/a.c" &&
    seen?.event.tool_input.new_string === "b",
  `tool start: ${JSON.stringify(seen?.event)}`,
);

await hooks.event({ event: { type: "session.idle", properties: { sessionID: "ses_1" } } });
seen = await takeEvent("Stop");
check(seen?.event.cwd === "/work/project/sub", "stop keeps the session's folder");

// Permission prompts: a decision is answered through OpenCode's server, no decision leaves the prompt.
const cases = [
  { name: "allow", output: '{"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"allow"}}}\n', reply: "once" },
  { name: "deny", output: '{"hookSpecificOutput":{"hookEventName":"PermissionRequest","decision":{"behavior":"deny"}}}\n', reply: "reject" },
  { name: "no output", output: null, reply: null },
  { name: "ask is no decision", output: '{"hookSpecificOutput":{"decision":{"behavior":"ask"}}}\n', reply: null },
  { name: "not JSON", output: "allow\n", reply: null },
];
let number = 0;
for (const c of cases) {
  number += 1;
  rmSync(decision, { force: true });
  if (c.output !== null) writeFileSync(decision, c.output);
  replies.length = 0;
  const id = `per_${number}`;
  await hooks.event({
    event: {
      type: "permission.asked",
      properties: { id, sessionID: "ses_1", permission: "bash", patterns: ["git status"], metadata: {}, always: [] },
    },
  });
  seen = await takeEvent("PermissionRequest");
  check(
    seen?.event.tool_name === "Bash" && seen?.event.tool_input.command === "git status",
    `${c.name}: request ${JSON.stringify(seen?.event)}`,
  );
  if (c.reply) {
    const sent = await waitFor(() => replies[0], `${c.name}: reply`);
    check(sent?.method === "POST", `${c.name}: method ${sent?.method}`);
    check(sent?.url === `/permission/${id}/reply?directory=%2Fwork%2Fproject`, `${c.name}: url ${sent?.url}`);
    check(sent && JSON.parse(sent.body).reply === c.reply, `${c.name}: body ${sent?.body}`);
  } else {
    await sleep(300);
    check(replies.length === 0, `${c.name}: no reply expected, got ${JSON.stringify(replies)}`);
  }
}

// A prompt and the permission request it led to reach Corvelle in that order, even when the
// prompt is slow to hand over (the other way round Corvelle drops the request as overtaken).
writeFileSync(join(home, "slow"), "");
rmSync(decision, { force: true });
await hooks["chat.message"]({ sessionID: "ses_1" }, { message: {}, parts: [{ type: "text", text: "again" }] });
await hooks.event({
  event: {
    type: "permission.asked",
    properties: { id: "per_order", sessionID: "ses_1", permission: "bash", patterns: ["ls"], metadata: {}, always: [] },
  },
});
// A hook program's file shows in the folder a moment before its line reaches the order file:
// wait for both lines, then read the order of just these two.
const handedOver = () => readdirSync(events).filter((name) => name.endsWith(".json")).map((name) => join(events, name));
await waitFor(() => {
  const files = handedOver();
  const listed = readFileSync(join(home, "order"), "utf8").split("\n");
  return files.length === 2 && files.every((file) => listed.includes(file));
}, "the prompt and the request");
const current = handedOver();
const order = readFileSync(join(home, "order"), "utf8")
  .trim()
  .split("\n")
  .filter((file) => current.includes(file))
  .map((file) => JSON.parse(readFileSync(file, "utf8").split("\n").slice(2).join("\n")).hook_event_name);
check(JSON.stringify(order) === '["UserPromptSubmit","PermissionRequest"]', `order of hand-over: ${order}`);
for (const file of readdirSync(events)) rmSync(join(events, file));
rmSync(join(home, "slow"));

// A host that hands plug-ins OpenCode's client: the answer goes through it, with exactly the
// arguments of OpenCode's permission route, and never to the HTTP address.
const clientCalls = [];
const logged = [];
let clientResult = { data: true, response: { ok: true, status: 200 } };
const client = {
  postSessionIdPermissionsPermissionId: async (options) => {
    clientCalls.push(options);
    return clientResult;
  },
  app: { log: async (options) => logged.push(options) },
};
const withClient = await CorvellePlugin({
  directory: "/work/client-project",
  worktree: "/work/client-project",
  serverUrl,
  client,
});
async function ask(pluginHooks, id, permission = "bash") {
  await pluginHooks.event({
    event: {
      type: "permission.asked",
      properties: { id, sessionID: "ses_2", permission, patterns: ["make"], metadata: {}, always: [] },
    },
  });
  return takeEvent("PermissionRequest");
}
for (const c of cases.slice(0, 2)) {
  writeFileSync(decision, c.output);
  clientCalls.length = 0;
  replies.length = 0;
  await ask(withClient, `per_client_${c.name}`);
  const call = await waitFor(() => clientCalls[0], `${c.name}: answer through the client`);
  check(
    JSON.stringify(call) ===
      JSON.stringify({ path: { id: "ses_2", permissionID: `per_client_${c.name}` }, body: { response: c.reply } }),
    `${c.name}: client arguments ${JSON.stringify(call)}`,
  );
  await sleep(100);
  check(replies.length === 0, `${c.name}: nothing sent over HTTP when the client exists`);
}
check(logged.length === 0, `a taken answer logs nothing: ${JSON.stringify(logged)}`);

// An answer OpenCode does not take is logged, whichever way it went.
writeFileSync(decision, cases[0].output);
clientResult = { error: { name: "NotFoundError" }, response: { ok: false, status: 404 } };
await ask(withClient, "per_client_refused");
const entry = await waitFor(() => logged[0], "the refused answer logged");
check(
  entry?.body?.service === "corvelle" && /per_client_refused/.test(entry?.body?.message ?? ""),
  `logged through OpenCode: ${JSON.stringify(entry)}`,
);
const printed = [];
const consoleError = console.error;
console.error = (...args) => printed.push(args.join(" "));
serverStatus = 401;
replies.length = 0;
await ask(hooks, "per_unauthorized");
await waitFor(() => replies[0], "the unauthorized HTTP answer");
const line = await waitFor(() => printed.find((text) => text.includes("per_unauthorized")), "the 401 logged");
check(line && /401/.test(line), `the HTTP failure names its status: ${line}`);
console.error = consoleError;
serverStatus = 200;

// Answered in OpenCode's own prompt while the hook program waits: the hook program is ended at
// once and nothing is answered on its behalf; a reply for another request ends nothing.
writeFileSync(join(home, "hold"), "");
clientCalls.length = 0;
const held = await ask(withClient, "per_held");
const alive = (pid) => {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
};
check(held && alive(held.pid), "the hook program waits while the request is open");
await withClient.event({
  event: { type: "permission.replied", properties: { sessionID: "ses_2", requestID: "per_other", reply: "once" } },
});
await sleep(200);
check(held && alive(held.pid), "a reply to another request leaves the waiting hook program alone");
await withClient.event({
  event: { type: "permission.replied", properties: { sessionID: "ses_2", requestID: "per_held", reply: "once" } },
});
check(held && (await waitFor(() => !alive(held.pid), "the waiting hook program ended")), "the hook program ended");
await sleep(200);
check(clientCalls.length === 0, `nothing answered for an ended wait: ${JSON.stringify(clientCalls)}`);
rmSync(join(home, "hold"));

// Without an executable hook program nothing runs and nothing is answered.
chmodSync(program, 0o644);
writeFileSync(decision, cases[0].output);
replies.length = 0;
await hooks.event({
  event: {
    type: "permission.asked",
    properties: { id: "per_x", sessionID: "ses_1", permission: "bash", patterns: ["ls"], metadata: {}, always: [] },
  },
});
await sleep(300);
check(recorded().length === 0 && replies.length === 0, "a missing hook program does nothing");

server.close();
rmSync(home, { recursive: true, force: true });
if (failures.length > 0) {
  console.error(failures.join("\n"));
  process.exit(1);
}
console.log("ok");
