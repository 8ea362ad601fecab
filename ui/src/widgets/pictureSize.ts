// The size of a picture file the engine can decode.

/** Decodes the bytes as a PNG for their size; rejects when they are no picture. */
export async function pictureSize(bytes: Uint8Array): Promise<{ width: number; height: number }> {
  const bitmap = await createImageBitmap(new Blob([bytes as Uint8Array<ArrayBuffer>], { type: "image/png" }));
  const size = { width: bitmap.width, height: bitmap.height };
  bitmap.close();
  return size;
}
