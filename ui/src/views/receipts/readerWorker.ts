// Runs the full-text reader off the page, one document per message.
import { readFields, type TextLine } from "./reader";

self.onmessage = (event: MessageEvent<{ id: number; text: string; lines?: TextLine[] }>) => {
  const { id, text, lines } = event.data;
  try {
    self.postMessage({ id, fields: readFields(text, lines) });
  } catch (failure) {
    self.postMessage({ id, error: String(failure) });
  }
};
