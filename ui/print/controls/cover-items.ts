// Editing the cover items: the item in first place can be moved down but neither hidden nor
// moved up. Each change gives a new list, so the settings record is always replaced whole.
import type { CoverItem } from '../../shared/settings';

export function canHide(index: number): boolean {
  return index > 0;
}

export function canMoveUp(index: number): boolean {
  return index > 0;
}

export function canMoveDown(index: number, count: number): boolean {
  return index < count - 1;
}

export function toggleShown(items: readonly CoverItem[], index: number): CoverItem[] {
  if (!canHide(index) || index >= items.length) return [...items];
  return items.map((entry, position) => (position === index ? { ...entry, show: !entry.show } : entry));
}

function swapped(items: readonly CoverItem[], first: number, second: number): CoverItem[] {
  const list = [...items];
  [list[first], list[second]] = [list[second], list[first]];
  return list;
}

export function moveUp(items: readonly CoverItem[], index: number): CoverItem[] {
  return canMoveUp(index) && index < items.length ? swapped(items, index - 1, index) : [...items];
}

export function moveDown(items: readonly CoverItem[], index: number): CoverItem[] {
  return index >= 0 && canMoveDown(index, items.length) ? swapped(items, index, index + 1) : [...items];
}
