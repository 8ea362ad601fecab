import type { LanguageCode } from "../service/types";

export type TextTable = Readonly<Record<string, string>>;

// Every language holds the same keys with the same placeholders; a translation may reorder them.
const zh_cn: TextTable = {
  "account.removed": "已移除 {0}",
  "cape.follow": "跟随 Minecraft",
  "cape.none": "不穿披风",
  "cape.slot": "槽位 {0}",
  "error.config.saveFailed": "无法保存设置：{0}",
  "error.directory.busy": "游戏文件夹正在移动，请在完成后再试",
  "error.launch.alreadyRunning": "游戏已在启动或运行中",
  "error.unknown": "出了点问题：{0}",
  "lang.en_us": "英语",
  "lang.ja_jp": "日语",
  "lang.zh_cn": "简体中文",
  "lang.zh_tw": "繁体中文",
  "logs.shown": "{0} / {1} 行",
  "rate.left": "{0} · 剩余 {1}",
  "repair.failure.diskFull": "磁盘空间不足",
  "repair.failure.unknown": "发生未知错误",
  "unit.hours": "小时",
  "unit.minutes": "分钟",
};

const zh_tw: TextTable = {
  "account.removed": "已移除 {0}",
  "cape.follow": "跟隨 Minecraft",
  "cape.none": "不穿披風",
  "cape.slot": "槽位 {0}",
  "error.config.saveFailed": "無法儲存設定：{0}",
  "error.directory.busy": "遊戲資料夾正在移動，請在完成後再試",
  "error.launch.alreadyRunning": "遊戲已在啟動或執行中",
  "error.unknown": "發生問題：{0}",
  "lang.en_us": "英文",
  "lang.ja_jp": "日文",
  "lang.zh_cn": "簡體中文",
  "lang.zh_tw": "繁體中文",
  "logs.shown": "{0} / {1} 行",
  "rate.left": "{0} · 剩餘 {1}",
  "repair.failure.diskFull": "磁碟空間不足",
  "repair.failure.unknown": "發生未知錯誤",
  "unit.hours": "小時",
  "unit.minutes": "分鐘",
};

const en_us: TextTable = {
  "account.removed": "Removed {0}",
  "cape.follow": "Follow Minecraft",
  "cape.none": "No cape",
  "cape.slot": "Slot {0}",
  "error.config.saveFailed": "Could not save settings: {0}",
  "error.directory.busy": "The game folder is being moved. Try again once it’s done",
  "error.launch.alreadyRunning": "The game is already starting or running",
  "error.unknown": "Something went wrong: {0}",
  "lang.en_us": "English",
  "lang.ja_jp": "Japanese",
  "lang.zh_cn": "Simplified Chinese",
  "lang.zh_tw": "Traditional Chinese",
  "logs.shown": "{0} of {1} lines",
  "rate.left": "{0} · {1} left",
  "repair.failure.diskFull": "The disk is full",
  "repair.failure.unknown": "Something unexpected went wrong",
  "unit.hours": "h",
  "unit.minutes": "min",
};

const ja_jp: TextTable = {
  "account.removed": "{0} を削除しました",
  "cape.follow": "Minecraft に合わせる",
  "cape.none": "マントなし",
  "cape.slot": "スロット {0}",
  "error.config.saveFailed": "設定を保存できませんでした：{0}",
  "error.directory.busy": "ゲームフォルダーを移動中です。完了してからもう一度お試しください",
  "error.launch.alreadyRunning": "ゲームはすでに起動中または実行中です",
  "error.unknown": "問題が発生しました：{0}",
  "lang.en_us": "英語",
  "lang.ja_jp": "日本語",
  "lang.zh_cn": "簡体字中国語",
  "lang.zh_tw": "繁体字中国語",
  "logs.shown": "{1} 行中 {0} 行",
  "rate.left": "{0} · 残り {1}",
  "repair.failure.diskFull": "ディスクの空き容量が足りません",
  "repair.failure.unknown": "予期しない問題が発生しました",
  "unit.hours": "時間",
  "unit.minutes": "分",
};

export const texts: Readonly<Record<LanguageCode, TextTable>> = { zh_cn, zh_tw, en_us, ja_jp };
