// The one invoke primitive and the failure convention of the command client.

import type { ArgsOf, CommandName, ResultOf } from "./commands";
import { PAYLOAD_COMMANDS } from "./commands";
import { bytesToBase64, isAndroid } from "./files";
import { FakeTransport, RawPayload, type CommandArgs, type EventHandler, type ProgressChannel, type Transport } from "./transport";

let current: Transport = new FakeTransport();

export function setTransport(transport: Transport): void {
  current = transport;
}

export function transport(): Transport {
  return current;
}

const payloadCommands = new Set<string>(PAYLOAD_COMMANDS);

/**
 * Sends one command. Resolves with its answer or rejects with one text, the
 * backend's message already in the interface language. File-carrying
 * commands take the encoded payload (see `encodeUpload`).
 */
export function invoke<K extends CommandName>(command: K, args: ArgsOf<K>): Promise<ResultOf<K>> {
  return invokeRaw(command, args as CommandArgs | Uint8Array) as Promise<ResultOf<K>>;
}

/** The same primitive for names outside the table (the shell's plug-in commands). */
export function invokeRaw(command: string, args: CommandArgs | Uint8Array = {}): Promise<unknown> {
  if (args instanceof Uint8Array) {
    if (!payloadCommands.has(command)) return Promise.reject(`${command} takes no file payload`);
    return current.invoke(command, isAndroid() ? { body: bytesToBase64(args) } : new RawPayload(args));
  }
  return current.invoke(command, args);
}

export function listen(event: string, handler: EventHandler): Promise<() => void> {
  return current.listen(event, handler);
}

export function openProgressChannel(onMessage: (message: unknown) => void): ProgressChannel {
  return current.openChannel(onMessage);
}

/** The text to show for a rejected call or a thrown error. */
export function errorText(failure: unknown): string {
  if (failure instanceof Error) return failure.message;
  if (typeof failure === "object" && failure !== null && typeof (failure as { message?: unknown }).message === "string") {
    return (failure as { message: string }).message;
  }
  return String(failure);
}

// The texts the window shell answers before a command body runs.
export const shellFailures = {
  notFound: (name: string) => `Command ${name} not found`,
  missingKey: (name: string, key: string) =>
    `invalid args \`${key}\` for command \`${name}\`: command ${name} missing required key ${key}`,
  undecodable: (name: string, key: string, message: string) => `invalid args \`${key}\` for command \`${name}\`: ${message}`,
  bytesPayload: (name: string, key: string) =>
    `invalid args \`${key}\` for command \`${name}\`: command ${name} expected a value for key ${key} but the IPC call used a bytes payload`,
};

/** True for a failure text that the shell produced because the command is unknown. */
export function isCommandNotFound(failure: unknown, name: string): boolean {
  return errorText(failure) === shellFailures.notFound(name);
}
