import contractFile from "../../../contract/commands.json";
import type { Service } from "../service/service";
import { sampleConfig } from "./samples";

export type ArgType = "text" | "bool" | "u32" | "i64" | "u8" | "text-list" | "u32-list" | "Config" | "PageInfo";

export interface ContractArg {
  key: string;
  type: ArgType;
  optional: boolean;
}

export interface ContractCommand {
  name: string;
  method: string;
  runs: "sync" | "async";
  owner: number;
  when: "any" | "notWindows" | "windows";
  body: "json" | "raw";
  args: ContractArg[];
  reply: "json" | "bytes";
  rawLimit?: number;
  tooLargeKey?: string;
  notRawKey?: string;
  nameHeader?: string;
}

export interface ContractEvent {
  name: string;
  payload: "tagged" | "record" | "bool" | "none";
  handler: string;
}

/** The shared command and event contract at the repository root. */
export const contract = contractFile as { format: number; commands: ContractCommand[]; events: ContractEvent[] };

/** The service's methods that follow events instead of sending a command. */
export const EVENT_METHODS = ["subscribe", "onMusic"];

/** The systems a command is sent on: Windows, the others, or both. */
const sentOn = (command: ContractCommand): string[] =>
  command.when === "any" ? ["windows", "other"] : command.when === "windows" ? ["windows"] : ["other"];
const overlap = (a: ContractCommand, b: ContractCommand) => sentOn(a).some((system) => sentOn(b).includes(system));

/**
 * Where a contract and the page's service methods part: every command once by its name, run one of
 * the two ways, one method per command (two only where each is sent on other systems), and no
 * method besides the event methods without a command. No count is held, so a new command needs
 * none changed.
 */
export function contractMismatches(commands: readonly ContractCommand[], methods: readonly string[]): string[] {
  const problems: string[] = [];
  const names = commands.map((command) => command.name);
  for (const name of names.filter((value, index) => names.indexOf(value) !== index)) {
    problems.push(`the command ${name} is listed twice`);
  }
  commands.forEach((command, index) => {
    const clash = commands.slice(0, index).find((other) => other.method === command.method && overlap(other, command));
    if (clash !== undefined) problems.push(`${clash.name} and ${command.name} share the method ${command.method}`);
  });
  for (const command of commands) {
    if (command.runs !== "sync" && command.runs !== "async") problems.push(`${command.name} runs neither sync nor async`);
    if (!methods.includes(command.method)) problems.push(`${command.name} has no service method ${command.method}`);
  }
  for (const method of methods) {
    if (!EVENT_METHODS.includes(method) && !commands.some((command) => command.method === method)) {
      problems.push(`the service method ${method} has no command`);
    }
  }
  return problems;
}

// Values the page makes itself instead of taking them from the caller.
const PAGE_MADE: Record<string, string[]> = { startLaunch: ["language"], installConfig: ["fileId", "recordId"] };

/** A value of an argument type, told apart by its key. */
export function sampleArg(type: ArgType, key: string): unknown {
  switch (type) {
    case "text": return `${key}-value`;
    case "bool": return true;
    case "u32": return 7;
    case "i64": return -9;
    case "u8": return 3;
    case "text-list": return ["a", "b"];
    case "u32-list": return [40, 80];
    case "Config": return sampleConfig({ memoryGb: 6 });
    case "PageInfo": return { language: "en_us", cores: 8 };
  }
}

/** The arguments a caller gives the command's page method. */
export function callerArgs(command: ContractCommand): ContractArg[] {
  return command.args.filter((arg) => !(PAGE_MADE[command.method] ?? []).includes(arg.key));
}

/** Calls a command's page method with sample values for every argument the caller gives. */
export function callMethod(service: Service, command: ContractCommand): Promise<unknown> {
  let values: unknown[] = callerArgs(command).map((arg) => sampleArg(arg.type, arg.key));
  if (command.method === "skinUpdate") values = [values[0], { name: values[1], slim: values[2] }];
  if (command.body === "raw") values = [new File([new Uint8Array([1, 2, 3])], "Résumé pack.zip")];
  const method = service[command.method as keyof Service] as (...args: unknown[]) => Promise<unknown>;
  return method(...values);
}
