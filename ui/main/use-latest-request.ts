// Answers that may arrive out of order (a quick move between classrooms, a dialog opened
// again before its first reading came back): only the latest request's answer may be used.

/** Gives a function that starts a request and returns whether it is still the latest. */
export function useLatestRequest(): () => () => boolean {
  let latest = 0;
  return () => {
    const mine = ++latest;
    return () => mine === latest;
  };
}
