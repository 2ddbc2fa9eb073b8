// Whether two paths name the same folder as text, a trailing separator aside.
export function sameFolder(a: string, b: string): boolean {
  const bare = (path: string) => (/^[/\\]+$/.test(path) ? path : path.replace(/[/\\]+$/, ''));
  return bare(a) === bare(b);
}
