// File names shown in a narrow space: the end of a name (its extension) says what the file is,
// so a name that does not fit is cut in the middle, never at the end.
import { el } from './dom.js';

/// Characters always kept at the end, or the whole extension when it is longer (up to a bound).
const KEPT_END_CHARS = 8;
const KEPT_END_MAX_CHARS = 16;

/** The name as [start, end]: the start may be cut short with an ellipsis, the end is kept. */
export function splitName(name) {
    const chars = Array.from(name); // Whole characters: a cut never splits a surrogate pair.
    const dot = name.lastIndexOf('.');
    const extensionChars = dot > 0 ? Array.from(name.slice(dot)).length : 0;
    const kept = Math.min(Math.max(KEPT_END_CHARS, extensionChars), KEPT_END_MAX_CHARS);
    if (chars.length <= kept) return [name, ''];
    return [chars.slice(0, -kept).join(''), chars.slice(-kept).join('')];
}

/** Two spans for app.css's middle ellipsis; together their text is the whole name. */
export function nameParts(name) {
    const [start, end] = splitName(name);
    return [el('span', { class: 'name-start', text: start }), el('span', { class: 'name-end', text: end })];
}
