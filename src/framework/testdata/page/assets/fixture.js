// Speaks the command channel: one call, the envelope parsed.
export async function invoke(cmd, args = {}) {
  const reply = await window.webkit.messageHandlers.brelvix.postMessage({ cmd, args });
  const envelope = JSON.parse(reply);
  if (envelope.ok) return envelope.value;
  throw envelope.error;
}
invoke("fixture_ready", {}).catch(() => {});
