// "repair-event" records as the back end sent them, recorded from its own tests against the fake
// files mirror: a check of a root with two missing files, then a repair whose second file the
// mirror answers with HTTP 404.
import type { Tagged } from "../../service/types";

export const PARTIAL_REPAIR_STREAM: Tagged[] = [
  {
    "type": "scanning",
    "done": 12,
    "total": 12,
    "path": "libraries/b/b.jar"
  },
  {
    "type": "checked",
    "result": {
      "platform": "linux-x64",
      "channel": "stable-runtime",
      "version": "tiny-1",
      "source": "127.0.0.1",
      "manifestSha256": "b9116825ebefd3ee2b5895852122b55f5b11e0db9129d0456bd6649a0e76dc67",
      "checkedAt": 1797248523287,
      "receipt": {
        "status": "present",
        "version": "tiny-1",
        "channel": "stable-runtime"
      },
      "total": 12,
      "ok": 10,
      "missing": 2,
      "mismatched": 0,
      "uncheckable": 0,
      "issues": [
        {
          "path": "libraries/a/a.jar",
          "state": "missing",
          "size": 3000
        },
        {
          "path": "libraries/c/c.jar",
          "state": "missing",
          "size": 70000
        }
      ],
      "downloadFiles": 2,
      "downloadBytes": 73000,
      "fullPackage": null,
      "changesVersion": false
    }
  },
  {
    "type": "progress",
    "progress": {
      "stage": "preparing",
      "doneFiles": 0,
      "totalFiles": 0,
      "doneBytes": 0,
      "totalBytes": 0,
      "path": ""
    }
  },
  {
    "type": "progress",
    "progress": {
      "stage": "rechecking",
      "doneFiles": 12,
      "totalFiles": 12,
      "doneBytes": 0,
      "totalBytes": 0,
      "path": "assets/empty.txt"
    }
  },
  {
    "type": "progress",
    "progress": {
      "stage": "repairing",
      "doneFiles": 2,
      "totalFiles": 2,
      "doneBytes": 3000,
      "totalBytes": 73000,
      "path": "libraries/c/c.jar"
    }
  },
  {
    "type": "progress",
    "progress": {
      "stage": "verifying",
      "doneFiles": 12,
      "totalFiles": 12,
      "doneBytes": 0,
      "totalBytes": 0,
      "path": "libraries/a/a.jar"
    }
  },
  {
    "type": "finished",
    "result": {
      "outcome": "partial",
      "planChange": null,
      "failure": "network",
      "failures": [
        {
          "path": "libraries/c/c.jar",
          "failure": "network",
          "detail": "Download failed: HTTP 404 libraries/c/c.jar"
        }
      ],
      "repaired": 1,
      "skipped": 0,
      "notAttempted": 0,
      "receiptWritten": false,
      "receiptDeferred": false,
      "latest": {
        "platform": "linux-x64",
        "channel": "stable-runtime",
        "version": "tiny-1",
        "source": "127.0.0.1",
        "manifestSha256": "b9116825ebefd3ee2b5895852122b55f5b11e0db9129d0456bd6649a0e76dc67",
        "checkedAt": 1797248523316,
        "receipt": {
          "status": "present",
          "version": "tiny-1",
          "channel": "stable-runtime"
        },
        "total": 12,
        "ok": 11,
        "missing": 1,
        "mismatched": 0,
        "uncheckable": 0,
        "issues": [
          {
            "path": "libraries/c/c.jar",
            "state": "missing",
            "size": 70000
          }
        ],
        "downloadFiles": 1,
        "downloadBytes": 70000,
        "fullPackage": null,
        "changesVersion": false
      },
      "requiredBytes": 73000,
      "availableBytes": 77813841920
    }
  }
];
