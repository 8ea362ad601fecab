// Every command's reply and every event's payload, by wire name. The service's methods take their
// reply types from here, and the tests hold the names and shapes against the shared contract.
import type { AccountReplies, AccountsView } from "./records/accounts";
import type { CapeReplies } from "./records/capes";
import type { CommunityReplies } from "./records/community";
import type { ContentReplies } from "./records/content";
import type { DirectoryEvent, GameReplies, RepairEvent } from "./records/game";
import type { LaunchEvent, LaunchReplies, SessionSummary } from "./records/launch";
import type { MediaReplies, MusicEvent } from "./records/media";
import type { SupportReplies, UpdateEvent } from "./records/support";
import type { PayloadOf } from "./shapes";
import type { CoreReplies } from "./types";
import { ACCOUNTS_SHAPES } from "./records/accounts";
import { CAPES_SHAPES } from "./records/capes";
import { COMMUNITY_SHAPES } from "./records/community";
import { CONTENT_SHAPES } from "./records/content";
import { GAME_SHAPES } from "./records/game";
import { LAUNCH_SHAPES } from "./records/launch";
import { MEDIA_SHAPES } from "./records/media";
import { SUPPORT_SHAPES } from "./records/support";
import { CORE_SHAPES } from "./types";

export interface Replies
  extends CoreReplies,
    GameReplies,
    AccountReplies,
    LaunchReplies,
    CapeReplies,
    CommunityReplies,
    ContentReplies,
    MediaReplies,
    SupportReplies {}

export type Command = keyof Replies;

/** The reply of a command, by its wire name. */
export type Reply<C extends Command> = Replies[C];

/** Each command's reply shapes. */
export const REPLY_SHAPES = {
  ...CORE_SHAPES,
  ...GAME_SHAPES,
  ...ACCOUNTS_SHAPES,
  ...LAUNCH_SHAPES,
  ...CAPES_SHAPES,
  ...COMMUNITY_SHAPES,
  ...CONTENT_SHAPES,
  ...MEDIA_SHAPES,
  ...SUPPORT_SHAPES,
} satisfies Record<Command, readonly string[]>;

/** What each event carries; "close-blocked" carries nothing. */
export interface EventPayloads {
  "launch-event": LaunchEvent;
  "accounts-changed": AccountsView;
  "repair-event": RepairEvent;
  "directory-event": DirectoryEvent;
  "update-event": UpdateEvent;
  "music-event": MusicEvent;
  "session-ended": SessionSummary;
  "window-leaving": boolean;
  "close-blocked": null;
}

export type EventName = keyof EventPayloads;

/** Each event's payload kind, in the contract's words, checked against its type. */
export const EVENT_PAYLOADS = {
  "launch-event": "tagged",
  "accounts-changed": "record",
  "repair-event": "tagged",
  "directory-event": "tagged",
  "update-event": "tagged",
  "music-event": "tagged",
  "session-ended": "record",
  "window-leaving": "bool",
  "close-blocked": "none",
} as const satisfies { [E in EventName]: PayloadOf<EventPayloads[E]> };
