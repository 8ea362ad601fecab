import { isAppError } from "../service/types";
import { isolate } from "../texts/bidi";

/** The failure as one line: the error value's code and detail (a file's or a service's words), or the shell's own text. */
export function failureLine(failure: unknown): string {
  if (isAppError(failure)) return failure.detail ? `${failure.code}: ${isolate(failure.detail)}` : failure.code;
  if (typeof failure === "string") return isolate(failure);
  return String(failure);
}

interface BootFailureProps {
  failure: unknown;
  onRetry(): void;
  onClose(): void;
}

export function BootFailure({ failure, onRetry, onClose }: BootFailureProps) {
  return (
    <main className="boot-notice glass" role="alert">
      <h1>The launcher could not start</h1>
      <p className="boot-detail">{failureLine(failure)}</p>
      <div className="boot-actions">
        <button type="button" onClick={onRetry}>
          Try again
        </button>
        <button type="button" onClick={onClose}>
          Close
        </button>
      </div>
    </main>
  );
}
