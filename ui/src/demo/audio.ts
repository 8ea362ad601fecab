// The demo's song: a generated six-second WAV of a few tones, so no sound file ships with the page.

const RATE = 22_050;
const NOTES = [261.63, 329.63, 392, 523.25, 392, 329.63];

export const SONG_SECONDS = 6;

/** 16-bit mono PCM in a RIFF/WAVE container. */
export function toneSequenceWav(seconds = SONG_SECONDS): ArrayBuffer {
  const samples = Math.round(RATE * seconds);
  const buffer = new ArrayBuffer(44 + samples * 2);
  const view = new DataView(buffer);
  const text = (offset: number, value: string) => [...value].forEach((char, i) => view.setUint8(offset + i, char.charCodeAt(0)));
  text(0, "RIFF");
  view.setUint32(4, 36 + samples * 2, true);
  text(8, "WAVE");
  text(12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true);
  view.setUint16(22, 1, true);
  view.setUint32(24, RATE, true);
  view.setUint32(28, RATE * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, "data");
  view.setUint32(40, samples * 2, true);
  const noteLength = samples / NOTES.length;
  for (let i = 0; i < samples; i++) {
    const note = NOTES[Math.min(NOTES.length - 1, Math.floor(i / noteLength))] ?? 440;
    const within = (i % noteLength) / noteLength;
    // A short fade at each note's ends keeps the joins from clicking.
    const envelope = Math.min(1, within * 20, (1 - within) * 20);
    const value = Math.sin((2 * Math.PI * note * i) / RATE) * 0.3 * envelope;
    view.setInt16(44 + i * 2, Math.round(value * 32_767), true);
  }
  return buffer;
}
