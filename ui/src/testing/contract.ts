import contractFile from "../../../contract/commands.json";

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
