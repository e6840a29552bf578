// from_param.js - ?from=SECONDS: where in the song play starts, as capture's --from.

// The start in seconds, or null when the page plays from the beginning.
export function readFromSeconds(query) {
  const text = query.get('from');
  if (text === null) return null;
  const trimmed = text.trim();
  const seconds = /^(\d+\.?\d*|\.\d+)$/.test(trimmed) ? Number(trimmed) : NaN;
  if (!Number.isFinite(seconds)) {
    throw new Error(`?from wants a song position in seconds, such as ?from=60, not "${text}".`);
  }
  return seconds;
}
