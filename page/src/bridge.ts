// The page's half of the command channel to the native side.
//
// Calls go out through the WebKit script message handler "brelvix", which
// answers each one with a JSON envelope text. Progress messages come back
// through window.__brelvix_deliver, addressed to a Channel by its id.

type Envelope = { ok: true; value: unknown } | { ok: false; error: unknown };

interface MessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

declare global {
  interface Window {
    webkit?: { messageHandlers?: { brelvix?: MessageHandler } };
    __brelvix_channels?: Record<number, Channel<unknown>>;
    __brelvix_deliver?: (id: number, index: number, message: unknown) => void;
  }
}

const CHANNEL_PREFIX = "__CHANNEL__:";

let lastChannelId = 0;

function channels(): Record<number, Channel<unknown>> {
  if (!window.__brelvix_channels) window.__brelvix_channels = {};
  return window.__brelvix_channels;
}

export class Channel<T> {
  readonly id: number;
  onmessage: (m: T) => void = () => {};
  private nextIndex = 0;
  private early = new Map<number, T>();

  constructor(onmessage?: (m: T) => void) {
    if (onmessage) this.onmessage = onmessage;
    this.id = ++lastChannelId;
    channels()[this.id] = this as Channel<unknown>;
  }

  // Hands messages to onmessage strictly in index order; one that arrives
  // ahead of its turn waits until the gap before it is filled.
  deliver(index: number, message: T): void {
    if (!Number.isInteger(index) || index < this.nextIndex || this.early.has(index)) return;
    this.early.set(index, message);
    while (this.early.has(this.nextIndex)) {
      const next = this.early.get(this.nextIndex) as T;
      this.early.delete(this.nextIndex);
      this.nextIndex++;
      try {
        this.onmessage(next);
      } catch (e) {
        // One faulty handler call must not stop the messages behind it.
        console.error(e);
      }
    }
  }

  toJSON(): string {
    return `${CHANNEL_PREFIX}${this.id}`;
  }
}

if (!window.__brelvix_deliver) {
  window.__brelvix_deliver = (id: number, index: number, message: unknown) => {
    channels()[id]?.deliver(index, message);
  };
}

function readEnvelope(cmd: string, reply: unknown): Envelope {
  let envelope: unknown = reply;
  if (typeof reply === "string") {
    try {
      envelope = JSON.parse(reply);
    } catch {
      throw new Error(`Malformed reply to ${cmd}`);
    }
  }
  if (typeof envelope !== "object" || envelope === null || typeof (envelope as { ok?: unknown }).ok !== "boolean") {
    throw new Error(`Malformed reply to ${cmd}`);
  }
  return envelope as Envelope;
}

// Sends one command. The message is posted before the first await, so calls
// leave in the order in which they are made even when nobody waits for them.
export function invoke<T>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  const handler = window.webkit?.messageHandlers?.brelvix;
  if (!handler) return Promise.reject(new Error("The native command channel is not available"));
  // Through JSON so that a Channel goes out as its "__CHANNEL__:<id>" text.
  const plainArgs = JSON.parse(JSON.stringify(args)) as Record<string, unknown>;
  let sent: Promise<unknown>;
  try {
    sent = Promise.resolve(handler.postMessage({ cmd, args: plainArgs }));
  } catch (e) {
    return Promise.reject(e);
  }
  return sent.then((reply) => {
    const envelope = readEnvelope(cmd, reply);
    if (envelope.ok) return envelope.value as T;
    // The native side's error value goes through as it is, never as an Error.
    throw envelope.error;
  });
}
