// Stands in for the native side of the command channel: it answers the
// page's posted messages with the same JSON envelopes the program sends and
// delivers channel messages through window.__brelvix_deliver.

export type Reply = { value: unknown } | { error: unknown } | { raw: unknown };
type Handler = (args: Record<string, unknown>) => Reply | Promise<Reply>;

export interface Call {
  cmd: string;
  args: Record<string, unknown>;
}

export interface Pending {
  args: Record<string, unknown>;
  resolve(value: unknown): void;
  reject(error: unknown): void;
}

export class FakeNative {
  calls: Call[] = [];
  private handlers = new Map<string, Handler>();
  private pending = new Map<string, Pending[]>();

  constructor() {
    window.__brelvix_channels = {};
    window.__brelvix_deliver = undefined;
    window.webkit = {
      messageHandlers: {
        brelvix: {
          postMessage: (message: unknown) => this.receive(message as Call),
        },
      },
    };
  }

  // The command answers with this value every time.
  ok(cmd: string, value: unknown): this {
    this.handlers.set(cmd, () => ({ value }));
    return this;
  }

  // The command refuses every time with this rejection value.
  fail(cmd: string, error: unknown): this {
    this.handlers.set(cmd, () => ({ error }));
    return this;
  }

  // The command answers in turn with the given replies, the last one repeating.
  sequence(cmd: string, replies: Reply[]): this {
    let i = 0;
    this.handlers.set(cmd, () => replies[Math.min(i++, replies.length - 1)]);
    return this;
  }

  // The command answers with this reply exactly as given, envelope or not.
  raw(cmd: string, reply: unknown): this {
    this.handlers.set(cmd, () => ({ raw: reply }));
    return this;
  }

  // The command waits until the test answers it through takePending().
  hold(cmd: string): this {
    this.handlers.set(
      cmd,
      (args) =>
        new Promise<Reply>((done) => {
          const list = this.pending.get(cmd) ?? [];
          list.push({ args, resolve: (value) => done({ value }), reject: (error) => done({ error }) });
          this.pending.set(cmd, list);
        }),
    );
    return this;
  }

  takePending(cmd: string): Pending {
    const next = this.pending.get(cmd)?.shift();
    if (!next) throw new Error(`no call of ${cmd} is waiting`);
    return next;
  }

  // Sends a progress message as the framework does.
  deliver(channel: unknown, index: number, message: unknown): void {
    const match = /^__CHANNEL__:(\d+)$/.exec(String(channel));
    if (!match) throw new Error(`not a channel reference: ${String(channel)}`);
    window.__brelvix_deliver!(Number(match[1]), index, message);
  }

  commands(): string[] {
    return this.calls.filter((c) => c.cmd !== "write_log").map((c) => c.cmd);
  }

  logs(): string[] {
    return this.calls.filter((c) => c.cmd === "write_log").map((c) => `${c.args.level}: ${c.args.message}`);
  }

  private async receive(message: Call): Promise<unknown> {
    // What the native side gets is what crosses the channel: plain JSON data.
    this.calls.push(JSON.parse(JSON.stringify(message)) as Call);
    const handler = this.handlers.get(message.cmd);
    let reply: Reply;
    if (handler) reply = await handler(message.args);
    else if (message.cmd === "write_log") reply = { value: null };
    else reply = { error: `Command ${message.cmd} not found` };
    if ("raw" in reply) return reply.raw;
    return JSON.stringify("value" in reply ? { ok: true, value: reply.value } : { ok: false, error: reply.error });
  }
}
